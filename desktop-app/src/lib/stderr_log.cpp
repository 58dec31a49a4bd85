#include "lib/stderr_log.h"

#include <system_error>

#include "common/json.h"
#include "lib/app_config.h"
#include "lib/app_folders.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/std_streams.h"
#include "platform/user_folders.h"

namespace quillory::lib {

namespace {

std::optional<std::string> non_empty_identifier(std::string_view document) {
  auto parsed = common::parse_json_strict(document);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto found = parsed->find("identifier");
  if (found == parsed->end() || !found->is_string()) return std::nullopt;
  std::string value = found->get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

// True when `path` lies inside `folder`, compared component by component.
bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto folder_part = folder.begin();
  auto path_part = path.begin();
  for (; folder_part != folder.end(); ++folder_part, ++path_part) {
    if (folder_part->empty()) continue;  // a trailing separator
    if (path_part == path.end() || *path_part != *folder_part) return false;
  }
  return true;
}

bool create_folder_chain(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

}  // namespace

std::optional<std::string> configured_identifier() {
  if (auto value = non_empty_identifier(EmbeddedConfigurationDocuments::overlay())) return value;
  return non_empty_identifier(EmbeddedConfigurationDocuments::base());
}

void rotate_stderr_log(const std::filesystem::path& logs_folder) {
  auto folder = platform::open_absolute_directory(logs_folder.string());
  if (!folder) return;
  auto facts = platform::read_file_facts_beneath(folder->get(), kStderrLogName);
  if (!facts || facts->type != platform::FileType::regular || facts->size <= kStderrLogRotateBytes) return;
  auto in_use = platform::log_file_in_use(folder->get(), kStderrLogName);
  if (!in_use || *in_use) return;
  // A failed rename leaves the big file in place; the open that follows appends to it.
  (void)platform::rename_beneath(folder->get(), kStderrLogName, folder->get(), kStderrOlderLogName, false);
}

StderrLogOutcome redirect_stderr_to_log_under(const std::optional<std::string>& application_data_root,
                                              const std::optional<std::string>& identifier) {
  if (!identifier) return StderrLogOutcome::no_identifier;
  if (!application_data_root || application_data_root->empty()) return StderrLogOutcome::no_application_data;
  const std::filesystem::path app_folder = std::filesystem::path(*application_data_root) / *identifier;
  std::error_code error;
  std::optional<std::filesystem::path> canonical_app_folder;
  if (auto canonical = std::filesystem::canonical(app_folder, error); !error) canonical_app_folder = canonical;

  bool renewing_own_log = false;
  switch (platform::standard_error_kind()) {
    case platform::StreamKind::pipe:
      return StderrLogOutcome::kept_pipe;
    case platform::StreamKind::terminal:
      return StderrLogOutcome::kept_console;
    case platform::StreamKind::regular_file: {
      auto held = platform::final_path(2);
      if (!held || !canonical_app_folder) return StderrLogOutcome::kept_chosen_file;
      if (!inside_folder(*held, *canonical_app_folder)) return StderrLogOutcome::kept_chosen_file;
      renewing_own_log = true;
      break;
    }
    case platform::StreamKind::none:
    case platform::StreamKind::character_device:
    case platform::StreamKind::other:
      break;
  }

  const std::filesystem::path logs = app_folder / "logs";
  if (!create_owner_only_folder(app_folder) || !create_folder_chain(logs)) return StderrLogOutcome::failed;
  auto folder = platform::open_absolute_directory(logs.string());
  if (!folder) return StderrLogOutcome::failed;
  if (renewing_own_log) {
    // The inherited log handle would count as another writer and keep the log from rotating.
    (void)platform::detach_standard_error();
  }
  rotate_stderr_log(logs);
  auto log = platform::open_log_for_append(folder->get(), kStderrLogName);
  if (!log) return StderrLogOutcome::failed;
  if (!platform::replace_standard_error(log->get())) return StderrLogOutcome::failed;
  return StderrLogOutcome::redirected;
}

void redirect_stderr_to_log() {
  (void)redirect_stderr_to_log_under(platform::user_config_home(), configured_identifier());
}

}  // namespace quillory::lib
