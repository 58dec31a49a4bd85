#include "director/history_maintenance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "asset_transactions/app_private_scrub.h"
#include "diagnostics/product_events.h"
#include "director/history_gate.h"
#include "director/private_folders.h"
#include "director/private_state_directories.h"
#include "director/small_utilities.h"
#include "native/failure_reasons.h"
#include "local_state/chat_bindings.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "path_policy/authority.h"
#include "path_policy/lock_file.h"
#include "path_policy/root_enumeration.h"
#include "path_policy/rooted_open.h"
#include "path_policy/scan.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr auto lock_retry_wait = std::chrono::milliseconds(100);
constexpr auto lock_wait_budget = std::chrono::seconds(10);

constexpr path_policy::ScanLimits detached_scan_limits{32768, 1ULL << 30, 33};
constexpr auto removal_first_budget = std::chrono::seconds(5);
constexpr auto removal_first_backoff = std::chrono::milliseconds(20);
constexpr auto removal_longest_backoff = std::chrono::milliseconds(500);
constexpr auto removal_without_progress = std::chrono::seconds(10);

std::mutex deferral_mutex;
std::optional<std::string> deferral_slot;

void store_deferral(std::string text) {
  std::lock_guard guard(deferral_mutex);
  deferral_slot = std::move(text);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Errors of the removal that another attempt cannot mend.
bool ends_removal_at_once(std::string_view error) {
  return !error.starts_with("app_private_cleanup_") || error.starts_with("app_private_cleanup_prefix_invalid") ||
         error.starts_with("app_private_cleanup_scan_failed") || error.starts_with("app_private_cleanup_name_invalid");
}

bool is_folder_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string chat_session_folder_name(std::string_view chat_id) {
  while (!chat_id.empty() && is_blank(chat_id.front())) chat_id.remove_prefix(1);
  while (!chat_id.empty() && is_blank(chat_id.back())) chat_id.remove_suffix(1);
  std::string name;
  bool in_rejected_run = false;
  for (char c : chat_id) {
    if (is_folder_name_char(c)) {
      name.push_back(c);
      in_rejected_run = false;
    } else if (!in_rejected_run) {
      name.push_back('-');
      in_rejected_run = true;
    }
  }
  const auto first = name.find_first_not_of('-');
  if (first == std::string::npos) return "session";
  const auto last = name.find_last_not_of('-');
  return name.substr(first, last - first + 1);
}

std::filesystem::path claude_code_exit_record_path(const std::filesystem::path& base, std::string_view chat_id) {
  return base / history_sessions_folder_name / chat_session_folder_name(chat_id) / "claude-code" / "exit.json";
}

std::expected<void, DirectorFailure> prepare_codex_session_storage(const std::filesystem::path& base,
                                                                  std::string_view chat_id) {
  constexpr std::string_view unsafe = "codex_app_server_storage_unsafe_after_codex_app_server_storage_";
  const auto failure = [&](std::string_view what) {
    DirectorFailure failed;
    failed.code = "local_director_unavailable";
    failed.diagnostic = std::string(unsafe) + std::string(what);
    failed.phase = "starting_app_server";
    failed.checkpoint = 6;
    return std::unexpected(std::move(failed));
  };
  // History maintenance addresses "sessions/<chat id>": a folder of another name would be a
  // home that maintenance never clears, or one that two chats share.
  const std::string folder_name = chat_session_folder_name(chat_id);
  if (!history_chat_id_valid(chat_id) || folder_name != chat_id) {
    return failure("assert_not_a_private_directory");
  }
  const std::filesystem::path session = base / history_sessions_folder_name / folder_name;
  const std::filesystem::path codex_home = session / "codex-home";
  const std::array<std::filesystem::path, 6> folders{
      base, base / history_sessions_folder_name, session, codex_home, codex_home / "sqlite", codex_home / "log"};
  auto ensured = ensure_private_state_directories(folders);
  if (ensured) return {};
  if (ensured.error().is(platform::ErrorClass::invalid_argument)) return failure("assert_not_a_private_directory");
  return failure(ensured.error().is(platform::ErrorClass::access_denied) ? "errno_eperm_mkdir" : "errno_absent_mkdir");
}

std::optional<std::filesystem::path> director_account_auth_file(const std::filesystem::path& base) {
  std::filesystem::path file = base / "director-account-v1" / "auth.json";
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  return file;
}

common::Result<path_policy::ProjectRoot> open_history_support_authority(std::string_view support_folder) {
  auto support = path_policy::open_project_authority(support_folder);
  if (!support) return common::fail("local_director_history_support_invalid");
  return std::move(*support);
}

common::Result<platform::UniqueFd> acquire_history_lifecycle_lock(const path_policy::ProjectRoot& support) {
  // Whether a failed open means "missing" is not read from its text: a create that succeeds
  // proves the file was missing; one that does not leaves the existing file to open again,
  // which also covers another process creating it in between.
  auto lock = path_policy::project_rooted_open_lock(support, history_lifecycle_lock_name, /*create=*/false);
  if (!lock) {
    auto created = path_policy::project_rooted_open_lock(support, history_lifecycle_lock_name, /*create=*/true);
    if (created) {
      lock = std::move(created);
    } else {
      lock = path_policy::project_rooted_open_lock(support, history_lifecycle_lock_name, /*create=*/false);
      if (!lock) return common::fail("local_director_history_lock_invalid", lock.error().text());
    }
  }
  auto& clock = platform::clock();
  const auto deadline = clock.now() + lock_wait_budget;
  for (;;) {
    auto taken = path_policy::project_rooted_try_lock(support, history_lifecycle_lock_name, lock->get());
    if (!taken) return common::fail("local_director_history_lock_failed");
    if (*taken) return std::move(*lock);
    if (clock.now() >= deadline) return common::fail("local_director_history_lock_busy");
    clock.sleep_for(lock_retry_wait);
  }
}

common::Result<std::optional<path_policy::ProjectRoot>> open_codex_history_root(
    const path_policy::ProjectRoot& support) {
  auto root = path_policy::project_rooted_open_child(support, codex_history_root_name);
  if (!root) return common::fail("local_director_history_root_invalid");
  return std::move(*root);
}

DetachedHistoryCount count_detached_history_entries(const path_policy::ProjectRoot& history_root) {
  std::vector<std::string> names;
  if (!path_policy::list_history_purge_entries(history_root, names)) return {};
  DetachedHistoryCount counted{true, 0};
  for (const auto& name : names) {
    counted.count = saturating_add(counted.count, 1);
    auto child = path_policy::project_rooted_open_child(history_root, name);
    if (!child || !*child) continue;
    auto summary = path_policy::project_rooted_scan_summary(**child, detached_scan_limits);
    if (!summary) return {false, counted.count};
    counted.count = saturating_add(counted.count, summary->entry_count);
  }
  return counted;
}

std::optional<std::string> remove_detached_history_folders(const path_policy::ProjectRoot& history_root) {
  auto& clock = platform::clock();
  DetachedHistoryCount previous = count_detached_history_entries(history_root);
  auto progress_at = clock.now();
  std::chrono::nanoseconds backoff = removal_first_backoff;
  std::chrono::nanoseconds budget = removal_first_budget;
  for (;;) {
    auto removed = asset_transactions::remove_app_private_entries(history_root, history_purge_prefix, budget);
    if (removed) {
      store_deferral({});
      return std::nullopt;
    }
    const std::string error = removed.error().text();
    bool give_up = ends_removal_at_once(error);
    if (!give_up) {
      const DetachedHistoryCount current = count_detached_history_entries(history_root);
      if (previous.known && current.known && current.count < previous.count) {
        previous = current;
        progress_at = clock.now();
        backoff = removal_first_backoff;
        continue;
      }
      if (current.known) previous = current;
      const auto elapsed = clock.now() - progress_at;
      if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= removal_without_progress) {
        give_up = true;
      } else if (error.find(".work_limit") != std::string::npos) {
        budget = budget > std::chrono::nanoseconds::max() / 2 ? std::chrono::nanoseconds::max() : budget * 2;
        continue;
      } else {
        clock.sleep_for(std::min(backoff, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              removal_without_progress - elapsed)));
        backoff = std::min<std::chrono::nanoseconds>(backoff * 2, removal_longest_backoff);
        continue;
      }
    }
    std::string deferral = "history_cleanup_deferred." + error;
    std::cerr << "director_history_cleanup_deferred:" << deferral << "\n";
    store_deferral(deferral);
    return deferral;
  }
}

std::optional<std::string> last_history_cleanup_deferral() {
  std::lock_guard guard(deferral_mutex);
  return deferral_slot;
}

common::ClassifiedResult<void> purge_chat_history(const std::filesystem::path& state_database,
                                                  const path_policy::ProjectRoot* history_root,
                                                  std::string_view chat_id) {
  {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (auto marked = local_state::clear_chat_app_server_thread_id(*connection, chat_id); !marked) return marked;
  }
  if (history_root != nullptr) {
    const std::string session = std::string(history_sessions_folder_name) + "/" + std::string(chat_id);
    if (auto detached = detach_history_entry(*history_root, session); !detached) return detached;
    (void)remove_detached_history_folders(*history_root);
  }
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return local_state::clear_chat_history_cleanup_marker(*connection, chat_id);
}

common::ClassifiedResult<void> purge_all_chat_histories(const std::filesystem::path& state_database,
                                                        const path_policy::ProjectRoot* history_root,
                                                        HistoryPurgeMarking marking) {
  {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto marked = local_state::clear_all_app_server_thread_ids(
        *connection, marking == HistoryPurgeMarking::purge_requested ? local_state::HistoryCleanupMarker::all
                                                                     : local_state::HistoryCleanupMarker::unreadable);
    if (!marked) return std::unexpected(std::move(marked.error()));
  }
  if (history_root != nullptr) {
    if (auto detached = detach_history_entry(*history_root, history_sessions_folder_name); !detached) {
      return detached;
    }
    (void)remove_detached_history_folders(*history_root);
  }
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return local_state::clear_director_history_cleanup_markers(*connection);
}

bool is_transient_sharing_error(const common::ClassifiedError& error) {
  return error.is(platform::ErrorClass::transient);
}

bool can_defer_history_detach_failure(const std::filesystem::path& state_database,
                                      const common::ClassifiedError& error) {
  if (!error.text().starts_with("local_director_history_detach_failed:")) return false;
  if (!is_transient_sharing_error(error)) return false;
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return false;
  // A purge the user asked for must finish before anything runs on the old history.
  auto purge_requested = local_state::is_full_director_history_cleanup_pending(*connection);
  return purge_requested && !*purge_requested;
}

void report_director_history_reset(const std::filesystem::path& state_database, std::string_view reason) {
  std::cerr << "director_history_reset:" << reason << "\n";
  (void)diagnostics::track_product_event(state_database, "desktop.director_history_reset",
                                         native::product_event_with_reason(reason, nlohmann::json::object()));
}

common::Result<void> purge_director_history(const std::filesystem::path& state_database,
                                            const std::filesystem::path& support_folder) {
  PhaseTimer timer;
  auto purged = [&]() -> common::Result<void> {
    auto support = open_history_support_authority(support_folder.string());
    if (!support) return std::unexpected(std::move(support.error()));
    mark_phase(timer, "support");
    auto lock = acquire_history_lifecycle_lock(*support);
    if (!lock) return std::unexpected(std::move(lock.error()));
    mark_phase(timer, "lock");
    auto root = open_codex_history_root(*support);
    if (!root) return std::unexpected(std::move(root.error()));
    if (*root) (void)remove_detached_history_folders(**root);
    mark_phase(timer, "detached");
    auto result = purge_all_chat_histories(state_database, *root ? &**root : nullptr,
                                           HistoryPurgeMarking::purge_requested);
    mark_phase(timer, "purge");
    if (!result) return common::fail(std::move(result.error().error));
    return common::ok();
  }();
  report_slow_phases(timer, kHistoryPurgeSlow, kHistoryPurgeThreshold);
  return purged;
}

common::Result<bool> is_director_history_clear(const std::filesystem::path& state_database,
                                               const std::filesystem::path& support_folder) {
  {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto chats = local_state::list_chats(*connection);
    if (!chats) return std::unexpected(std::move(chats.error()));
    if (std::ranges::any_of(*chats, [](const local_state::ChatRow& chat) { return chat.app_server_thread_id.has_value(); })) {
      return false;
    }
    auto all_pending = local_state::is_director_history_cleanup_pending(*connection);
    if (!all_pending) return std::unexpected(std::move(all_pending.error()));
    if (*all_pending) return false;
    auto chat_markers = local_state::list_chat_history_cleanup_markers(*connection);
    if (!chat_markers) return std::unexpected(std::move(chat_markers.error()));
    if (!chat_markers->empty()) return false;
  }
  auto support = open_history_support_authority(support_folder.string());
  if (!support) return std::unexpected(std::move(support.error()));
  auto root = open_codex_history_root(*support);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return true;
  auto entries = path_policy::project_rooted_list_entries(**root, path_policy::ScanLimits{8192, 1ULL << 30, 1});
  if (!entries) return false;
  if (std::ranges::any_of(*entries, [](const path_policy::ListedEntry& entry) {
        return entry.relative_path.starts_with(history_purge_prefix);
      })) {
    return false;
  }
  auto sessions = path_policy::project_rooted_open_child(**root, history_sessions_folder_name);
  if (!sessions) return false;
  if (!*sessions) return true;
  auto listed = path_policy::project_rooted_list_entries(**sessions, path_policy::ScanLimits{1, 1ULL << 30, 1});
  return listed && listed->empty();
}

}  // namespace quillory::director
