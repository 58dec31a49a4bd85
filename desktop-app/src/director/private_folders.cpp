#include "director/private_folders.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "path_policy/authority.h"
#include "path_policy/file_facts.h"
#include "path_policy/handle_ops.h"
#include "path_policy/private_directory.h"
#include "path_policy/publish.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "path_policy/tree_cleanup.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view staging_failed = "director_attachment_staging_failed";

// Left over by a crash: a few messages' attachments, at most one folder level each.
constexpr path_policy::ScanLimits staging_cleanup_limits{4096, 4ull * 1024 * 1024 * 1024, 2};

constexpr std::chrono::milliseconds detach_first_wait = 100ms;
constexpr std::chrono::milliseconds detach_longest_wait = 2s;
constexpr std::chrono::milliseconds detach_wait_budget = 6s;

constexpr std::array<std::string_view, 3> codex_transient_folders{"tmp", ".tmp", ".sandbox-bin"};

// A failure another program may soon lift: the entry is busy or access is refused for now.
bool is_transient_detach_failure(const common::ClassifiedError& error) {
  return path_policy::is_transient_file_error(error.system_class);
}

std::string join_parents(const std::vector<std::string>& parents) {
  std::string joined;
  for (const auto& name : parents) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

}  // namespace

common::Result<void> cleanup_director_attachment_staging(std::string_view support_path) {
  auto support = path_policy::open_project_authority(support_path);
  if (!support) return common::fail(std::string(staging_failed) + ":support_root", support.error().text());
  {
    auto staging = path_policy::project_rooted_open_child(*support, attachment_staging_folder_name);
    if (!staging) return common::fail(std::string(staging_failed) + ":staging_root", staging.error().text());
    if (!*staging) return common::ok();
  }
  auto staging = reopen_attachment_staging_directory(*support, attachment_staging_folder_name);
  if (!staging) return std::unexpected(staging.error());
  // What cannot be removed now stays for the next start.
  (void)path_policy::project_rooted_cleanup_tree(*staging, staging_cleanup_limits);
  return common::ok();
}

common::Result<path_policy::ProjectRoot> reopen_attachment_staging_directory(
    const path_policy::ProjectRoot& support_root, std::string_view child_name) {
  auto opened = path_policy::project_rooted_ensure_private_directory(support_root, child_name, /*create=*/false);
  if (!opened) return common::fail(std::string(staging_failed) + ":private_child", opened.error().text());
  return std::move(*opened);
}

namespace {

// Moves the entry to a new purge name, in its own folder or (`aside_in_history`) directly
// beneath the history folder.
common::ClassifiedResult<void> move_history_entry_aside(const path_policy::ProjectRoot& history,
                                                        std::string_view relative_path, bool aside_in_history) {
  std::string aside_parent;
  if (auto split = path_policy::split_project_relative_path(relative_path); split && !split->parents.empty()) {
    auto parent = path_policy::project_rooted_open_child(history, join_parents(split->parents));
    if (!parent) return std::unexpected(common::ClassifiedError(parent.error()));
    if (!*parent) return {};
    if (!aside_in_history) aside_parent = join_parents(split->parents);
  }
  // An entry that cannot be opened as a folder (a file, or one held by another program) is
  // still moved; only a missing one ends the work here.
  if (auto entry = path_policy::project_rooted_open_child(history, relative_path); entry && !*entry) {
    return {};
  }

  const std::string aside_name = std::string(history_purge_prefix) + common::new_uuid_v4();
  const std::string destination = aside_parent.empty() ? aside_name : aside_parent + "/" + aside_name;
  auto& clock = platform::clock();
  std::chrono::milliseconds wait = detach_first_wait;
  std::chrono::milliseconds waited{0};
  for (;;) {
    auto moved = path_policy::project_rooted_rename_new(history, relative_path, destination);
    if (moved) return {};
    if (!is_transient_detach_failure(moved.error()) || waited + wait > detach_wait_budget) {
      // The class stays with the text: whether a later attempt may finish the work is decided
      // on it, never on the words of the message.
      return std::unexpected(common::ClassifiedError(
          common::ErrorText("local_director_history_detach_failed", moved.error().text()), moved.error().system_class));
    }
    clock.sleep_for(wait);
    waited += wait;
    wait = std::min(wait * 2, detach_longest_wait);
  }
}

}  // namespace

common::Result<void> remove_expired_history_entries(const path_policy::ProjectRoot& history,
                                                    std::string_view relative_path) {
  auto moved = move_history_entry_aside(history, relative_path, /*aside_in_history=*/false);
  if (!moved) return common::fail(std::move(moved.error().error));
  return common::ok();
}

common::ClassifiedResult<void> detach_history_entry(const path_policy::ProjectRoot& history, std::string_view relative_path) {
  return move_history_entry_aside(history, relative_path, /*aside_in_history=*/true);
}

common::Result<void> scrub_codex_home_transients(const path_policy::ProjectRoot& history,
                                                 const AppPrivateEntryRemoval& remove_entry) {
  auto codex_home = path_policy::project_rooted_open_child(history, "codex-home");
  if (!codex_home) return common::fail("local_director_history_transient_root_invalid");
  if (!*codex_home) {
    if (has_claude_code_binding(history)) return common::ok();
    return common::fail("local_director_history_transient_root_missing");
  }
  for (const std::string_view name : codex_transient_folders) {
    if (auto removed = remove_entry(**codex_home, name); !removed) {
      return common::fail("local_director_history_transient_scrub_failed:" + std::string(name),
                          removed.error().text());
    }
  }
  return common::ok();
}

bool has_claude_code_binding(const path_policy::ProjectRoot& history) {
  auto claude_code = path_policy::project_rooted_open_child(history, "claude-code");
  if (!claude_code || !*claude_code) return false;
  auto length = path_policy::project_rooted_length(**claude_code, "binding.json");
  return length && *length > 0;
}

}  // namespace quillory::director
