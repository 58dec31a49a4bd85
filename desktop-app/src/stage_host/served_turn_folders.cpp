#include "stage_host/served_turn_folders.h"

#include <string>
#include <string_view>

#include "common/text.h"
#include "path_policy/project_root.h"
#include "path_policy/tree_cleanup.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::stage_host {

namespace {

constexpr std::string_view kCandidates[] = {"claude-code", "served"};

bool is_turn_folder_name(std::string_view name) {
  return name.size() >= 5 && name.starts_with("turn-") && common::is_valid_utf8(name);
}

// A real folder (not a link) beneath `parent`, held open; nothing otherwise.
std::optional<platform::UniqueFd> open_real_folder(int parent, std::string_view name) {
  auto facts = platform::read_file_facts_beneath(parent, name);
  if (!facts || facts->type != platform::FileType::directory) return std::nullopt;
  platform::OpenOptions options;
  options.access = platform::Access::path_only;
  options.kind = platform::EntryKind::directory;
  auto folder = platform::open_beneath(parent, name, options);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

// Empties the turn folder through the guarded tree clean-up, then removes the folder itself.
bool remove_turn_folder(int candidate, const std::filesystem::path& candidate_path, std::string_view name) {
  auto folder = open_real_folder(candidate, name);
  if (!folder) return false;
  auto identity = path_policy::read_handle_file_id(folder->get());
  if (!identity) return false;
  path_policy::ProjectRoot root(std::move(*folder), *identity, (candidate_path / std::string(name)).string());
  if (!path_policy::project_rooted_cleanup_tree(root, path_policy::ScanLimits::unlimited())) return false;
  return platform::remove_beneath(candidate, name, true).has_value();
}

}  // namespace

ServedTurnFolderCounts remove_served_turn_folders(const std::filesystem::path& support_folder) {
  ServedTurnFolderCounts counts;
  const std::filesystem::path sessions_path = support_folder / "codex-app-server-v1" / "sessions";
  auto sessions = platform::open_absolute_directory(sessions_path.string());
  if (!sessions) return counts;
  auto session_entries = platform::list_directory(sessions->get());
  if (!session_entries) return counts;
  for (const auto& session_entry : *session_entries) {
    auto session = open_real_folder(sessions->get(), session_entry.name);
    if (!session) continue;
    for (std::string_view candidate_name : kCandidates) {
      auto candidate = open_real_folder(session->get(), candidate_name);
      if (!candidate) continue;
      auto entries = platform::list_directory(candidate->get());
      if (!entries) continue;
      const std::filesystem::path candidate_path = sessions_path / session_entry.name / std::string(candidate_name);
      for (const auto& entry : *entries) {
        if (!is_turn_folder_name(entry.name) || entry.type != platform::FileType::directory) continue;
        if (remove_turn_folder(candidate->get(), candidate_path, entry.name)) {
          ++counts.removed;
        } else {
          ++counts.left;
        }
      }
    }
  }
  return counts;
}

}  // namespace quillory::stage_host
