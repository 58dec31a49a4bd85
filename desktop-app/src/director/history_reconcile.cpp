#include "director/history_reconcile.h"

#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "asset_transactions/app_private_scrub.h"
#include "director/history_gate.h"
#include "director/history_maintenance.h"
#include "director/history_scrub.h"
#include "director/private_folders.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "path_policy/rooted_open.h"
#include "path_policy/scan.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

using namespace std::chrono_literals;

// Waits after the first and the second failed try; there is no fourth try.
constexpr std::array<std::chrono::milliseconds, 2> retry_waits{250ms, 1s};
constexpr int tries = 3;
constexpr auto scratch_removal_budget = std::chrono::seconds(5);
constexpr path_policy::ScanLimits sessions_scan_limits{32768, 1ULL << 30, 33};

void wait_before_try(int failed_tries) {
  platform::clock().sleep_for(retry_waits[static_cast<std::size_t>(failed_tries - 1)]);
}

std::string session_path(std::string_view chat_id) {
  return std::string(history_sessions_folder_name) + "/" + std::string(chat_id);
}

std::string_view first_component(std::string_view relative_path) {
  return relative_path.substr(0, relative_path.find('/'));
}

common::Result<std::vector<local_state::ChatRow>> read_chats(const std::filesystem::path& state_database) {
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return local_state::list_chats(*connection);
}

// The transient scrub, up to three tries; the last failure's text when all three failed.
std::optional<std::string> scrub_with_retries(const path_policy::ProjectRoot& session) {
  for (int attempt = 1;; ++attempt) {
    auto scrubbed = scrub_session_codex_home(session);
    if (scrubbed) return std::nullopt;
    if (attempt == tries) return scrubbed.error().text();
    wait_before_try(attempt);
  }
}

// The health check, tried again while it fails: its verdict, or the third failure's text as
// the reason to reset.
std::optional<std::string> health_with_retries(const path_policy::ProjectRoot& session, std::int64_t now) {
  for (int attempt = 1;; ++attempt) {
    auto health = check_codex_session_health(session, now);
    if (health) return *health;
    if (attempt == tries) return health.error().text();
    wait_before_try(attempt);
  }
}

bool has_thread(const local_state::ChatRow& chat) { return chat.app_server_thread_id.has_value(); }

common::ClassifiedResult<void> reset_all_unreadable(const std::filesystem::path& state_database,
                                                    const path_policy::ProjectRoot& history_root,
                                                    std::string_view reason) {
  report_director_history_reset(state_database, reason);
  return purge_all_chat_histories(state_database, &history_root, HistoryPurgeMarking::sessions_unreadable);
}

}  // namespace

std::string transient_scrub_failure_text(std::string_view detail) {
  return "local_director_history_transient_scrub_failed:" + std::string(detail);
}

common::Result<void> scrub_session_codex_home(const path_policy::ProjectRoot& session) {
  return scrub_codex_home_transients(session, [](const path_policy::ProjectRoot& folder, std::string_view name) {
    return asset_transactions::remove_app_private_entries(folder, name, scratch_removal_budget);
  });
}

common::Result<std::optional<std::string>> check_codex_session_health(const path_policy::ProjectRoot& session,
                                                                      std::int64_t now) {
  auto scrubbed = scrub_outside_agent_history(session, now);
  if (!scrubbed) return std::unexpected(std::move(scrubbed.error()));
  if (*scrubbed == HistoryScrubOutcome::expired) return std::optional<std::string>("expired");
  return std::optional<std::string>();
}

common::Result<std::optional<path_policy::ProjectRoot>> open_chat_session_entry_with_retries(
    const path_policy::ProjectRoot& history_root, std::string_view relative_path) {
  for (int attempt = 1;; ++attempt) {
    auto opened = path_policy::project_rooted_open_child(history_root, relative_path);
    if (opened || attempt == tries) return opened;
    wait_before_try(attempt);
  }
}

std::optional<std::string> codex_session_reset_reason(const path_policy::ProjectRoot& session, bool has_thread,
                                                      std::int64_t now) {
  if (!has_thread) return "no_thread";
  for (int attempt = 1;; ++attempt) {
    std::string failure;
    if (auto scrubbed = scrub_session_codex_home(session); !scrubbed) {
      failure = "transients:" + scrubbed.error().text();
    } else {
      auto health = check_codex_session_health(session, now);
      if (health) return *health;
      failure = health.error().text();
    }
    if (attempt == tries) return failure;
    wait_before_try(attempt);
  }
}

common::ClassifiedResult<void> reconcile_codex_sessions(const std::filesystem::path& state_database,
                                                        const path_policy::ProjectRoot* history_root,
                                                        std::int64_t now) {
  auto listed = read_chats(state_database);
  if (!listed) return std::unexpected(common::ClassifiedError(std::move(listed.error())));
  const std::vector<local_state::ChatRow> chats = std::move(*listed);
  std::map<std::string, const local_state::ChatRow*, std::less<>> by_id;
  for (const auto& chat : chats) by_id.emplace(chat.id, &chat);

  if (history_root == nullptr) {
    for (const auto& chat : chats) {
      if (!has_thread(chat)) continue;
      if (auto purged = purge_chat_history(state_database, nullptr, chat.id); !purged) return purged;
    }
    return {};
  }

  {
    auto sessions = path_policy::project_rooted_open_child(*history_root, history_sessions_folder_name);
    if (!sessions) {
      return reset_all_unreadable(state_database, *history_root,
                                  "reconcile:all:sessions_open:" + sessions.error().text());
    }
    if (!*sessions) {
      for (const auto& chat : chats) {
        if (!has_thread(chat)) continue;
        // A chat id that could name another folder is never made into a path.
        const path_policy::ProjectRoot* root = history_chat_id_valid(chat.id) ? history_root : nullptr;
        if (auto purged = purge_chat_history(state_database, root, chat.id); !purged) return purged;
      }
      return {};
    }
  }

  // Chats reset by the transient pass: the list read at the start still shows their threads, and
  // their loss must not be announced a second time as a missing session.
  std::set<std::string, std::less<>> already_reset;
  for (const auto& chat : chats) {
    if (!history_chat_id_valid(chat.id)) continue;
    auto session = path_policy::project_rooted_open_child(*history_root, session_path(chat.id));
    if (!session || !*session) continue;
    {
      auto codex_home = path_policy::project_rooted_open_child(**session, "codex-home");
      if (!codex_home || !*codex_home) continue;
    }
    auto failed = scrub_with_retries(**session);
    if (!failed) continue;
    session->reset();
    if (has_thread(chat)) report_director_history_reset(state_database, "reconcile:transients:" + *failed);
    if (auto purged = purge_chat_history(state_database, history_root, chat.id); !purged) return purged;
    already_reset.insert(chat.id);
  }

  std::set<std::string, std::less<>> names;
  bool scan_passes = false;
  {
    auto sessions = path_policy::project_rooted_open_child(*history_root, history_sessions_folder_name);
    if (sessions && *sessions) {
      auto entries = path_policy::project_rooted_list_entries(**sessions, sessions_scan_limits);
      scan_passes = entries.has_value();
      for (const auto& entry : entries ? *entries : std::vector<path_policy::ListedEntry>{}) {
        const std::string_view name = first_component(entry.relative_path);
        if (!history_chat_id_valid(name) || (name == entry.relative_path && !entry.is_directory)) {
          scan_passes = false;
          break;
        }
        names.emplace(name);
      }
    }
  }
  if (!scan_passes) return reset_all_unreadable(state_database, *history_root, "reconcile:all:sessions_scan");

  for (const auto& name : names) {
    const auto found = by_id.find(name);
    if (found == by_id.end()) {
      // A deleted chat's folder: nobody will notice it go.
      if (auto detached = detach_history_entry(*history_root, session_path(name)); !detached) return detached;
      (void)remove_detached_history_folders(*history_root);
      continue;
    }
    const local_state::ChatRow& chat = *found->second;
    std::optional<std::string> reason;
    bool announce = has_thread(chat);
    {
      auto session = open_chat_session_entry_with_retries(*history_root, session_path(name));
      if (!session) {
        reason = "reconcile:open:" + session.error().text();
      } else if (!*session) {
        reason = "reconcile:session_missing";
      } else if (!has_thread(chat)) {
        // A folder without a thread is stale.
        reason = "";
      } else if (auto verdict = health_with_retries(**session, now)) {
        reason = "reconcile:" + *verdict;
      }
    }
    if (!reason) continue;
    if (announce) report_director_history_reset(state_database, *reason);
    if (auto purged = purge_chat_history(state_database, history_root, chat.id); !purged) return purged;
  }

  for (const auto& chat : chats) {
    if (!has_thread(chat) || names.contains(chat.id) || already_reset.contains(chat.id)) continue;
    report_director_history_reset(state_database, "reconcile:session_missing");
    const path_policy::ProjectRoot* root = history_chat_id_valid(chat.id) ? history_root : nullptr;
    if (auto purged = purge_chat_history(state_database, root, chat.id); !purged) return purged;
  }
  return {};
}

common::ClassifiedResult<void> check_chat_history_before_turn(const std::filesystem::path& state_database,
                                                              const std::filesystem::path& support_folder,
                                                              std::string_view chat_id) {
  const auto since_epoch = platform::clock().wall_now().time_since_epoch();
  if (since_epoch.count() < 0) return common::fail("local_director_history_time_invalid");
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  if (!history_chat_id_valid(chat_id)) return common::fail("local_director_history_chat_invalid");

  auto support = open_history_support_authority(support_folder.string());
  if (!support) return std::unexpected(common::ClassifiedError(std::move(support.error())));
  // Held until the check returns, a reset included.
  auto lock = acquire_history_lifecycle_lock(*support);
  if (!lock) return std::unexpected(common::ClassifiedError(std::move(lock.error())));

  bool chat_has_thread = false;
  {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return std::unexpected(common::ClassifiedError(std::move(connection.error())));
    // A pending removal may concern this very chat.
    auto all = local_state::is_director_history_cleanup_pending(*connection);
    if (!all) return std::unexpected(common::ClassifiedError(std::move(all.error())));
    auto chats = local_state::list_chat_history_cleanup_markers(*connection);
    if (!chats) return std::unexpected(common::ClassifiedError(std::move(chats.error())));
    if (*all || !chats->empty()) return common::fail("local_director_history_cleanup_pending");
    auto chat = local_state::get_chat(*connection, chat_id);
    if (!chat) return std::unexpected(common::ClassifiedError(std::move(chat.error())));
    if (!*chat) return common::fail("chat_not_found");
    chat_has_thread = (*chat)->app_server_thread_id.has_value();
  }

  auto opened_root = open_codex_history_root(*support);
  if (!opened_root) return std::unexpected(common::ClassifiedError(std::move(opened_root.error())));
  if (!*opened_root) {
    if (!chat_has_thread) return {};
    report_director_history_reset(state_database, "root_missing");
    return purge_chat_history(state_database, nullptr, chat_id);
  }
  const path_policy::ProjectRoot& root = **opened_root;
  (void)remove_detached_history_folders(root);

  std::optional<std::string> reason;
  {
    auto session = open_chat_session_entry_with_retries(root, session_path(chat_id));
    if (!session) {
      reason = chat_has_thread ? "open:" + session.error().text() : "";
    } else if (!*session) {
      if (!chat_has_thread) return {};
      reason = "session_missing";
    } else {
      // A left-over folder of a chat without a thread answers "no_thread" and goes without a notice.
      reason = codex_session_reset_reason(**session, chat_has_thread, now);
    }
  }
  if (!reason) return {};
  if (chat_has_thread) report_director_history_reset(state_database, *reason);
  return purge_chat_history(state_database, &root, chat_id);
}

}  // namespace quillory::director
