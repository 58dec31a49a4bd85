#include "project_stage/command_records.h"

namespace quillory::common {

bool ValueReader<project_stage::FileDialogFilter>::read(JsonPull& in, project_stage::FileDialogFilter& out) {
  // The length is judged before the parts, so the parts are held until the pair is complete.
  if (!in.begin_array("a tuple of size 2")) return false;
  std::vector<nlohmann::json> parts;
  while (in.next_element()) {
    nlohmann::json part;
    if (!in.read_any(part)) return false;
    parts.push_back(std::move(part));
  }
  if (in.failed()) return false;
  if (parts.size() != 2) {
    return in.fail(ReadFault::invalid_length,
                   "invalid length " + std::to_string(parts.size()) + ", expected a tuple of size 2");
  }
  auto name = read_record_value<std::string>(parts[0]);
  if (!name) return in.fail(name.error().fault, std::move(name.error().words));
  auto extensions = read_record_value<std::vector<std::string>>(parts[1]);
  if (!extensions) return in.fail(extensions.error().fault, std::move(extensions.error().words));
  out = project_stage::FileDialogFilter{std::move(*name), std::move(*extensions)};
  return true;
}

}  // namespace quillory::common

namespace quillory::project_stage {

void to_json(nlohmann::ordered_json& out, const FileDialogFilter& filter) {
  out = nlohmann::ordered_json::array({filter.name, filter.extensions});
}

}  // namespace quillory::project_stage
