#include "native/commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "dispatch/dispatcher.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/process_info.h"

namespace quillory::native {

namespace {

using dispatch::CommandCall;
using dispatch::CommandOutcome;
using dispatch::read_argument;

constexpr std::array<std::string_view, 11> kAttachmentExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "txt", "md", "json", "gd", "tscn", "cs"};

std::string folder_error(const platform::SystemError& error) { return "dropped_folder_unreadable:" + error.text(); }

// The folder's attachable files, sorted; the system's error when it cannot be read.
common::Result<std::vector<std::string>> attachable_files_of(const std::string& folder, int handle) {
  auto entries = platform::list_directory(handle);
  if (!entries) return common::fail(folder_error(entries.error()));
  std::vector<std::string> files;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const auto& entry : *entries) {
    if (!is_chat_attachment_name(entry.name)) continue;
    bool regular = entry.type == platform::FileType::regular;
    if (entry.type == platform::FileType::symlink) {
      // A link to a file counts as that file; a link to a folder is skipped.
      platform::OpenOptions target;
      target.kind = platform::EntryKind::non_directory;
      target.follow_final_link = true;
      regular = platform::open_beneath(handle, entry.name, target).has_value();
    }
    if (regular) files.push_back(prefix + entry.name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The named paths that the last drop from another program brought, each once: a page cannot
// have a folder of its own choosing listed, nor one folder many times.
std::vector<std::string> paths_of_last_drop(const std::vector<std::string>& named,
                                            const std::vector<std::string>& dropped) {
  std::vector<std::string> kept;
  for (const std::string& path : named) {
    if (std::find(dropped.begin(), dropped.end(), path) == dropped.end()) continue;
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    kept.push_back(path);
  }
  return kept;
}

CommandOutcome expand_dropped_folders_command(CommandCall& call) {
  auto paths = read_argument<std::vector<std::string>>(call, "paths");
  if (!paths) return paths.error();
  if (call.app) *paths = paths_of_last_drop(*paths, call.app->last_drop_paths());
  return CommandOutcome::blocking([paths = std::move(*paths)]() -> CommandOutcome {
    auto dropped = expand_dropped_folders(paths);
    if (!dropped) return dropped.error();
    return write_dropped_paths(*dropped);
  });
}

}  // namespace

nlohmann::ordered_json write_editor_open_answer(std::uint32_t pid) {
  nlohmann::ordered_json out;
  out["pid"] = pid;
  return out;
}

nlohmann::ordered_json write_dropped_paths(const DroppedPaths& dropped) {
  nlohmann::ordered_json out;
  out["files"] = dropped.files;
  out["leftOut"] = dropped.left_out;
  return out;
}

bool is_chat_attachment_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(file_name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return std::find(kAttachmentExtensions.begin(), kAttachmentExtensions.end(), extension) != kAttachmentExtensions.end();
}

common::Result<DroppedPaths> expand_dropped_folders(const std::vector<std::string>& paths) {
  std::vector<std::string> collected;
  for (const auto& path : paths) {
    // Only a path that leads to a folder (through links too) is expanded.
    auto resolved = platform::canonicalize_path(path);
    std::optional<platform::UniqueFd> folder;
    if (resolved) {
      auto opened = platform::open_absolute_directory(*resolved);
      if (opened) {
        folder = std::move(*opened);
      } else if (opened.error().kind() != platform::ErrorClass::not_a_directory) {
        return common::fail(folder_error(opened.error()));
      }
    }
    if (!folder) {
      collected.push_back(path);
      continue;
    }
    auto files = attachable_files_of(path, folder->get());
    if (!files) return std::unexpected(files.error());
    collected.insert(collected.end(), files->begin(), files->end());
  }
  DroppedPaths dropped;
  if (collected.size() > kDroppedPathsListed) {
    dropped.left_out = collected.size() - kDroppedPathsListed;
    collected.resize(kDroppedPathsListed);
  }
  dropped.files = std::move(collected);
  return dropped;
}

nlohmann::ordered_json write_editor_host_close_answer(const EditorHostCloseAnswer& answer) {
  nlohmann::ordered_json out;
  out["closed"] = answer.closed;
  if (answer.reason) out["reason"] = *answer.reason;
  if (!answer.unsaved.empty()) out["unsaved"] = answer.unsaved;
  return out;
}

common::ErrorText log_set_main_scene_failure(common::ErrorText error) {
  const std::string line = "set_main_scene_failed:" + error.text() + "\n";
  std::fputs(line.c_str(), stderr);
  return error;
}

void register_commands(dispatch::Dispatcher& dispatcher) {
  dispatcher.add_async<"expand_dropped_folders">(expand_dropped_folders_command);
}

}  // namespace quillory::native
