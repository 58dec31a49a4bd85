#include "director/mismatch_detail.h"

#include <string>

namespace quillory::director {

nlohmann::json parse_mismatch_detail(std::string_view text) {
  nlohmann::json record = nlohmann::json::object();
  std::size_t code_end = text.find_first_of(": ");
  record["code"] = std::string(text.substr(0, code_end));
  if (code_end == std::string_view::npos) return record;
  std::string_view rest = text.substr(code_end + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of(": ");
    std::string_view part = rest.substr(0, end);
    if (std::size_t equals = part.find('='); equals != std::string_view::npos && equals > 0) {
      std::string key(part.substr(0, equals));
      if (!record.contains(key)) record[key] = std::string(part.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return record;
}

}  // namespace quillory::director
