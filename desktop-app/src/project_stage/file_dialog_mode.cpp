#include "project_stage/file_dialog_mode.h"

#include <iostream>

#include "common/json.h"
#include "framework/dialogs.h"
#include "platform/process.h"

namespace quillory::project_stage {

namespace {

common::Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return common::fail("file_dialog_ask_invalid");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

common::Result<FileDialogAsk> parse_file_dialog_ask(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return common::fail("file_dialog_ask_invalid");
  const nlohmann::json& object = *parsed;
  FileDialogAsk ask;
  auto kind = object.find("kind");
  auto filters = object.find("filters");
  auto create = object.find("canCreateDirectories");
  if (kind == object.end() || !kind->is_string()) return common::fail("file_dialog_ask_invalid");
  if (filters == object.end() || !filters->is_array()) return common::fail("file_dialog_ask_invalid");
  if (create == object.end() || !create->is_boolean()) return common::fail("file_dialog_ask_invalid");
  ask.kind = kind->get<std::string>();
  ask.can_create_directories = create->get<bool>();
  auto title = optional_text(object, "title");
  auto default_path = optional_text(object, "defaultPath");
  auto file_name = optional_text(object, "fileName");
  if (!title || !default_path || !file_name) return common::fail("file_dialog_ask_invalid");
  ask.title = *title;
  ask.default_path = *default_path;
  ask.file_name = *file_name;
  for (const nlohmann::json& element : *filters) {
    if (!element.is_array() || element.size() != 2 || !element[0].is_string() || !element[1].is_array()) {
      return common::fail("file_dialog_ask_invalid");
    }
    FileDialogFilter filter{element[0].get<std::string>(), {}};
    for (const nlohmann::json& extension : element[1]) {
      if (!extension.is_string()) return common::fail("file_dialog_ask_invalid");
      filter.extensions.push_back(extension.get<std::string>());
    }
    ask.filters.push_back(std::move(filter));
  }
  return ask;
}

std::string file_dialog_answer_line(const std::vector<std::string>& paths) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["paths"] = nlohmann::ordered_json::array();
  for (const std::string& path : paths) answer["paths"].push_back(path);
  return common::write_json_compact(answer) + "\n";
}

std::optional<int> file_dialog_mode_for(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != kFileDialogOption) return std::nullopt;
  if (arguments.size() < 3) return 2;
  auto ask = parse_file_dialog_ask(arguments[2]);
  if (!ask) return 2;
  if (ask->kind != "file" && ask->kind != "files" && ask->kind != "folder" && ask->kind != "save") return 2;
  framework::FileDialogOptions options;
  if (ask->title) options.title = *ask->title;
  if (ask->default_path && !ask->default_path->empty()) options.default_path = *ask->default_path;
  for (const FileDialogFilter& filter : ask->filters) options.filters.push_back({filter.name, filter.extensions});
  if (ask->file_name) options.default_name = *ask->file_name;
  options.directory = ask->kind == "folder";
  options.multiple = ask->kind == "files";
  std::vector<std::string> chosen;
  if (ask->kind == "save") {
    auto picked = framework::pick_save_path(options);
    if (!picked) return 1;
    if (*picked) chosen.push_back(**picked);
  } else {
    auto picked = framework::pick_paths(options);
    if (!picked) return 1;
    if (*picked) chosen = std::move(**picked);
  }
  std::cout << file_dialog_answer_line(chosen);
  std::cout.flush();
  return 0;
}

std::optional<int> file_dialog_mode() { return file_dialog_mode_for(platform::process_arguments()); }

}  // namespace quillory::project_stage
