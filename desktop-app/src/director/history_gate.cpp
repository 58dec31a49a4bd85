#include "director/history_gate.h"

#include <chrono>
#include <mutex>

#include "director/director_children.h"
#include "director/history_cleanup.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr auto kHistoryWait = std::chrono::seconds(30);
constexpr auto kChildPoll = std::chrono::milliseconds(50);
constexpr const char* kMaintenanceTimeout = "local_director_history_maintenance_timeout";
constexpr const char* kGateInvalid = "local_director_history_gate_invalid";
constexpr const char* kRecoveryStale = "local_director_history_recovery_owner_stale";

using TimePoint = std::chrono::steady_clock::time_point;

std::chrono::nanoseconds time_left(TimePoint deadline) {
  const auto left = deadline - platform::clock().now();
  return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : std::chrono::nanoseconds(0);
}

// Waits on `history_changed` until `free` holds; false when the deadline passes first.
template <class Free>
bool wait_history_until(DirectorLifecycle& lifecycle, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                        Free free) {
  while (!free()) {
    const auto left = time_left(deadline);
    if (left.count() == 0) return false;
    if (!platform::clock().wait_for(lifecycle.history_changed, lock, left, free)) return false;
  }
  return true;
}

// Clears the exclusive mark and wakes every waiter when it goes out of scope.
struct ExclusiveHold {
  DirectorLifecycle& lifecycle;
  bool held = true;
  ~ExclusiveHold() { release(); }
  void release() {
    if (!held) return;
    held = false;
    std::lock_guard guard(lifecycle.history_mutex);
    lifecycle.exclusive_history_maintenance = false;
    lifecycle.history_changed.notify_all();
  }
};

common::Result<void> clean_history_for_deletion(const std::filesystem::path& state_database,
                                                const std::filesystem::path& support_folder) {
  auto cleaned = clean_director_history(state_database, support_folder);
  if (!cleaned) return common::fail(std::move(cleaned.error().error));
  return common::ok();
}

bool lifecycle_idle_in(const LifecycleState& state, std::uint64_t epoch) {
  return state.epoch == epoch && state.phase == LifecyclePhase::Closed && lifecycle_idle_locked(state);
}

}  // namespace

bool history_chat_id_valid(std::string_view chat_id) {
  if (chat_id.empty() || chat_id.size() > 160) return false;
  for (const char c : chat_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  // "." and ".." name "sessions" or the history root itself, whose agent folders every chat
  // would then share.
  return chat_id != "." && chat_id.find("..") == std::string_view::npos;
}

common::Result<void> enter_turn_history_gate(DirectorLifecycle& lifecycle, std::string_view chat_id,
                                             const std::filesystem::path& state_database,
                                             const std::filesystem::path& support_folder) {
  if (!history_chat_id_valid(chat_id)) return common::fail("local_director_history_chat_invalid");
  const TimePoint deadline = platform::clock().now() + kHistoryWait;
  {
    std::unique_lock lock(lifecycle.history_mutex);
    if (!wait_history_until(lifecycle, lock, deadline, [&] { return !lifecycle.exclusive_history_maintenance; })) {
      return common::fail(kMaintenanceTimeout);
    }
    if (lifecycle.history_chats.contains(std::string(chat_id))) {
      return common::fail("local_director_chat_turn_in_progress");
    }
    if (!lifecycle.history_chats.empty()) {
      lifecycle.history_chats.emplace(chat_id);
      return {};
    }
    lifecycle.exclusive_history_maintenance = true;
  }
  // The first turn in cleans the history before anything uses it.
  ExclusiveHold hold{lifecycle};
  if (auto cleaned = clean_director_history(state_database, support_folder); !cleaned) {
    return common::fail(std::move(cleaned.error().error));
  }
  std::lock_guard guard(lifecycle.history_mutex);
  hold.held = false;
  const bool unchanged = lifecycle.exclusive_history_maintenance && lifecycle.history_chats.empty();
  lifecycle.exclusive_history_maintenance = false;
  lifecycle.history_changed.notify_all();
  if (!unchanged) return common::fail(kGateInvalid);
  lifecycle.history_chats.emplace(chat_id);
  return {};
}

common::ClassifiedResult<void> leave_turn_history_gate(DirectorLifecycle& lifecycle, std::string_view chat_id,
                                                       const std::filesystem::path& state_database,
                                                       const std::filesystem::path& support_folder) {
  {
    std::lock_guard guard(lifecycle.history_mutex);
    const bool removed = lifecycle.history_chats.erase(std::string(chat_id)) == 1;
    lifecycle.history_changed.notify_all();
    if (!removed) return common::fail(kGateInvalid);
    if (!lifecycle.history_chats.empty()) return {};
    lifecycle.exclusive_history_maintenance = true;
  }
  // The last turn out cleans up after itself once nothing of the director runs any more.
  ExclusiveHold hold{lifecycle};
  if (!lifecycle_children_settled(lifecycle)) return {};
  return clean_director_history(state_database, support_folder);
}

common::Result<void> run_with_history_gate(DirectorLifecycle& lifecycle, const std::vector<std::string>& chat_ids,
                                           const std::function<void(bool exclusive)>& deletion) {
  const TimePoint deadline = platform::clock().now() + kHistoryWait;
  std::unique_lock lock(lifecycle.history_mutex);
  const auto free = [&] {
    if (lifecycle.exclusive_history_maintenance) return false;
    for (const auto& chat : chat_ids) {
      if (lifecycle.history_chats.contains(chat)) return false;
    }
    return true;
  };
  if (!wait_history_until(lifecycle, lock, deadline, free)) return common::fail(kMaintenanceTimeout);

  if (lifecycle.history_chats.empty()) {
    lifecycle.exclusive_history_maintenance = true;
    lock.unlock();
    ExclusiveHold hold{lifecycle};
    deletion(true);
    return {};
  }

  // Turns run in other chats: these chats are held against new turns while their own children
  // (of turns that just ended) finish.
  for (const auto& chat : chat_ids) lifecycle.history_chats.insert(chat);
  lock.unlock();
  struct Registration {
    DirectorLifecycle& lifecycle;
    const std::vector<std::string>& chat_ids;
    ~Registration() {
      std::lock_guard guard(lifecycle.history_mutex);
      for (const auto& chat : chat_ids) lifecycle.history_chats.erase(chat);
      lifecycle.history_changed.notify_all();
    }
  } registration{lifecycle, chat_ids};
  for (std::size_t index = 0; index < chat_ids.size();) {
    if (chat_has_no_director_child(lifecycle, chat_ids[index])) {
      ++index;
      continue;
    }
    if (platform::clock().now() >= deadline) return common::fail(kMaintenanceTimeout);
    platform::clock().sleep_for(kChildPoll);
    index = 0;
  }
  deletion(false);
  return {};
}

bool chat_has_no_director_child(DirectorLifecycle& lifecycle, std::string_view chat_id) {
  std::lock_guard guard(lifecycle.mutex);
  for (const auto& [pid, chat] : lifecycle.state.child_chats) {
    if (chat == chat_id) return false;
  }
  return true;
}

common::Result<void> finish_history_recovery(LifecycleState& state, std::uint64_t epoch) {
  if (!lifecycle_idle_in(state, epoch)) return common::fail(kRecoveryStale);
  state.reopen_permitted = true;
  state.history_recovery_pending = false;
  return {};
}

common::Result<void> check_history_recovery_owner(DirectorLifecycle& lifecycle, std::uint64_t epoch) {
  std::lock_guard guard(lifecycle.mutex);
  auto finished = finish_history_recovery(lifecycle.state, epoch);
  if (finished) lifecycle.lifecycle_changed.notify_all();
  return finished;
}

common::Result<void> run_pending_history_recovery(DirectorLifecycle& lifecycle,
                                                  const std::filesystem::path& state_database,
                                                  const std::filesystem::path& support_folder) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(lifecycle.mutex);
    if (!lifecycle.state.history_recovery_pending) return {};
    if (lifecycle.state.phase != LifecyclePhase::Closed) return common::fail(kRecoveryStale);
    epoch = lifecycle.state.epoch;
  }
  if (auto drained = drain_director_lifecycle(lifecycle); !drained) return drained;
  if (auto cleaned = clean_account_history_or_defer(state_database, support_folder); !cleaned) return cleaned;
  std::lock_guard guard(lifecycle.mutex);
  if (lifecycle.state.epoch != epoch || !lifecycle.state.history_recovery_pending) return {};
  auto finished = finish_history_recovery(lifecycle.state, epoch);
  if (finished) lifecycle.lifecycle_changed.notify_all();
  return finished;
}

bool lifecycle_is_replacing(DirectorLifecycle& lifecycle) {
  std::lock_guard guard(lifecycle.mutex);
  return lifecycle.state.phase == LifecyclePhase::Replacing;
}

common::Result<LocalChatDeleteReport> delete_chats_with_history_gate(DirectorLifecycle& lifecycle,
                                                                   const std::vector<std::string>& chat_ids,
                                                                   const LocalChatDeleteRequest& request) {
  return delete_with_history_gate(lifecycle, chat_ids, [&](bool exclusive) {
    return delete_local_chats(request, exclusive, &clean_history_for_deletion);
  });
}

common::Result<ProjectDeleteReport> delete_project_with_history_gate(DirectorLifecycle& lifecycle,
                                                                    const std::vector<std::string>& chat_ids,
                                                                    const ProjectDeleteRequest& request) {
  return delete_with_history_gate(lifecycle, chat_ids, [&](bool exclusive) {
    return delete_project_chats(request, exclusive, &clean_history_for_deletion);
  });
}

}  // namespace quillory::director
