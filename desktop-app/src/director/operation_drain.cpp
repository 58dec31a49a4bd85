#include "director/operation_drain.h"

#include <set>
#include <tuple>

#include "director/coordinator_report.h"
#include "local_state/connection.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using local_state::DirectorOperationState;
using Clock = std::chrono::steady_clock;

std::mutex transition_mutex;
std::set<std::string, std::less<>> transition_cancels;

struct RegisteredOperation {
  std::string operation_id;
  SharedLiveOperation operation;
};

// Ids come out in ascending byte order, the map's own.
std::vector<RegisteredOperation> snapshot(DirectorOperationRegistry& registry) {
  std::lock_guard lock(registry.mutex);
  std::vector<RegisteredOperation> operations;
  operations.reserve(registry.operations.size());
  for (const auto& [id, operation] : registry.operations) operations.push_back({id, operation});
  return operations;
}

Clock::time_point deadline_after(std::chrono::nanoseconds wait) {
  const auto now = platform::clock().now();
  if (wait > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(wait);
}

// Waits on the registry until `gone` holds; false when the deadline passed first.
bool wait_until(DirectorOperationRegistry& registry, Clock::time_point deadline, const std::function<bool()>& gone) {
  std::unique_lock lock(registry.mutex);
  while (!gone()) {
    const auto now = platform::clock().now();
    if (now >= deadline) return false;
    if (!platform::clock().wait_for(registry.released, lock, deadline - now, gone)) return false;
  }
  return true;
}

std::string state_text(DirectorOperationState state) {
  switch (state) {
    case DirectorOperationState::pending: return "pending";
    case DirectorOperationState::cancelled: return "cancelled";
    case DirectorOperationState::completed: return "completed";
    case DirectorOperationState::cancelling: break;
  }
  return "cancelling";
}

}  // namespace

common::Result<DrainedOperation> cancel_and_drain_director_operation(DirectorOperationRegistry& registry,
                                                                     const std::filesystem::path& state_database,
                                                                     std::string_view chat_id,
                                                                     std::string_view operation_id,
                                                                     std::chrono::nanoseconds wait) {
  SharedLiveOperation registered;
  {
    std::lock_guard lock(registry.mutex);
    if (const auto found = registry.operations.find(operation_id); found != registry.operations.end()) {
      registered = found->second;
    }
  }

  DirectorOperationState state = DirectorOperationState::pending;
  if (registered) {
    if (registered->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
    auto cancelled = cancel_live_director_operation(*registered, state_database, chat_id, operation_id, false);
    if (!cancelled) return common::fail(std::move(cancelled.error()));
    state = cancelled->state_after;
  } else {
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return common::fail(std::move(connection.error()));
    auto requested = local_state::request_director_operation_cancel(*connection, chat_id, operation_id);
    if (!requested) return common::fail(std::move(requested.error()));
    state = *requested;
    if (state == DirectorOperationState::cancelling) {
      auto finished = local_state::finish_director_operation_cancel(*connection, chat_id, operation_id);
      if (!finished) return common::fail(std::move(finished.error()));
      state = *finished;
    }
  }
  std::string text = state_text(state);
  registered.reset();

  const auto deadline = deadline_after(wait);
  const bool left = wait_until(registry, deadline, [&] { return !registry.operations.contains(operation_id); });
  if (!left) return common::fail("director_cancel_drain_timeout");
  if (text == "cancelling") text = "cancelled";
  return DrainedOperation{std::string(operation_id), std::move(text)};
}

std::vector<std::string> cancel_operations_for_account_transition(DirectorOperationRegistry& registry,
                                                                  const std::filesystem::path& state_database) {
  {
    std::lock_guard set_lock(transition_mutex);
    std::lock_guard registry_lock(registry.mutex);
    for (const auto& [id, operation] : registry.operations) transition_cancels.insert(id);
  }
  std::vector<std::string> moved;
  for (const auto& entry : snapshot(registry)) {
    auto cancelled = cancel_live_director_operation(*entry.operation, state_database, entry.operation->chat_id,
                                                    entry.operation_id, true);
    if (!cancelled) continue;
    if (cancelled->state_before == std::optional(DirectorOperationState::pending) &&
        cancelled->state_after == DirectorOperationState::cancelling) {
      moved.push_back(entry.operation_id);
    }
  }
  return moved;
}

bool take_account_transition_cancel(std::string_view operation_id) {
  std::lock_guard lock(transition_mutex);
  const auto found = transition_cancels.find(operation_id);
  if (found == transition_cancels.end()) return false;
  transition_cancels.erase(found);
  return true;
}

common::Result<void> drain_director_operations_at_exit(DirectorOperationRegistry& registry,
                                                       const std::filesystem::path& state_database,
                                                       std::chrono::nanoseconds wait) {
  std::vector<RegisteredOperation> operations;
  {
    std::lock_guard lock(registry.mutex);
    registry.closed = true;
    // Children ended by the exit from here on did not crash.
    hold_coordinator_failure_reports();
    for (const auto& [id, operation] : registry.operations) operations.push_back({id, operation});
  }
  for (const auto& entry : operations) {
    // A failure here leaves the operation unflagged; the wait below then runs out for it.
    (void)cancel_live_director_operation(*entry.operation, state_database, entry.operation->chat_id,
                                         entry.operation_id, false);
  }
  operations.clear();

  const auto deadline = deadline_after(wait);
  if (!wait_until(registry, deadline, [&] { return registry.operations.empty(); })) {
    return common::fail("director_operation_drain_timeout");
  }
  return {};
}

}  // namespace quillory::director
