#include "dispatch/command_records.h"

#include "common/text.h"

namespace quillory::dispatch {

common::Result<nlohmann::ordered_json> write_path_text(std::string_view path) {
  if (!common::is_valid_utf8(path)) return common::fail("path contains invalid UTF-8 characters");
  return nlohmann::ordered_json(std::string(path));
}

}  // namespace quillory::dispatch
