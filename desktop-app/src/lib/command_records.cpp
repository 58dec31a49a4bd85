#include "lib/command_records.h"

#include "common/text.h"

namespace quillory::lib {

common::Result<FileDialogFilter> JsonReader<FileDialogFilter>::read(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(json_invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) {
    return std::unexpected(
        common::ErrorText("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2"));
  }
  auto name = read_json<std::string>(value[0]);
  if (!name) return std::unexpected(std::move(name.error()));
  auto extensions = read_json<std::vector<std::string>>(value[1]);
  if (!extensions) return std::unexpected(std::move(extensions.error()));
  return FileDialogFilter{std::move(*name), std::move(*extensions)};
}

common::Result<nlohmann::ordered_json> write_path_text(std::string_view path) {
  if (!common::is_valid_utf8(path)) return common::fail("path contains invalid UTF-8 characters");
  return nlohmann::ordered_json(std::string(path));
}

}  // namespace quillory::lib

namespace quillory::project_stage {

void to_json(nlohmann::ordered_json& out, const FileDialogFilter& filter) {
  out = nlohmann::ordered_json::array({filter.name, filter.extensions});
}

}  // namespace quillory::project_stage
