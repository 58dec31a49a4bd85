#include "common/game_activity_body.h"

#include <nlohmann/json.hpp>

namespace quillory::common {

std::string game_activity_body(std::string_view project_identity, std::string_view kind) {
  nlohmann::ordered_json body;
  body["projectIdentity"] = std::string(project_identity);
  body["kind"] = std::string(kind);
  return body.dump();
}

}  // namespace quillory::common
