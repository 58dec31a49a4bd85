#include "project_stage/command_records.h"

namespace quillory::dispatch {

common::Result<project_stage::FileDialogFilter> JsonReader<project_stage::FileDialogFilter>::read(
    const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(json_invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) {
    return std::unexpected(
        common::ErrorText("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2"));
  }
  auto name = read_json<std::string>(value[0]);
  if (!name) return std::unexpected(std::move(name.error()));
  auto extensions = read_json<std::vector<std::string>>(value[1]);
  if (!extensions) return std::unexpected(std::move(extensions.error()));
  return project_stage::FileDialogFilter{std::move(*name), std::move(*extensions)};
}

}  // namespace quillory::dispatch

namespace quillory::project_stage {

void to_json(nlohmann::ordered_json& out, const FileDialogFilter& filter) {
  out = nlohmann::ordered_json::array({filter.name, filter.extensions});
}

}  // namespace quillory::project_stage
