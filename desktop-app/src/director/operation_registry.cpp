#include "director/operation_registry.h"

#include "local_state/connection.h"
#include "local_state/ids.h"

namespace quillory::director {
namespace {

using local_state::DirectorOperationState;

}  // namespace

common::Result<DirectorOperationHandle> admit_director_operation(DirectorOperationRegistry& registry,
                                                                 const std::filesystem::path& state_database,
                                                                 std::string_view chat_id,
                                                                 std::string_view operation_id) {
  // The id becomes a file name in later steps; one that no row could carry stops here.
  if (!local_state::is_director_operation_id(operation_id)) return common::fail(std::string(kDirectorOperationMissing));
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return common::fail(std::move(connection.error()));
  auto state = local_state::read_director_operation_state(*connection, chat_id, operation_id);
  if (!state) return common::fail(std::move(state.error()));
  if (!*state) return common::fail(std::string(kDirectorOperationMissing));
  bool cancelled = false;
  switch (**state) {
    case DirectorOperationState::pending: break;
    case DirectorOperationState::cancelling:
    case DirectorOperationState::cancelled: cancelled = true; break;
    case DirectorOperationState::completed: return common::fail(std::string(kDirectorOperationReused));
  }

  std::lock_guard lock(registry.mutex);
  if (registry.closed) {
    auto requested = local_state::request_director_operation_cancel(*connection, chat_id, operation_id);
    if (!requested) return common::fail(std::move(requested.error()));
    if (*requested == DirectorOperationState::cancelling) {
      auto finished = local_state::finish_director_operation_cancel(*connection, chat_id, operation_id);
      if (!finished) return common::fail(std::move(finished.error()));
    }
    return common::fail(std::string(kDirectorCancelled));
  }
  if (registry.operations.contains(operation_id)) return common::fail(std::string(kDirectorOperationReused));
  auto operation = std::make_shared<LiveDirectorOperation>();
  operation->chat_id = std::string(chat_id);
  operation->control = std::make_shared<OperationControl>();
  operation->control->stop.store(cancelled);
  registry.operations.emplace(std::string(operation_id), operation);
  return DirectorOperationHandle{std::string(operation_id), std::move(operation)};
}

common::Result<void> release_director_operation(DirectorOperationRegistry& registry,
                                                const std::filesystem::path& state_database,
                                                std::string_view chat_id, std::string_view operation_id) {
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return common::fail(std::move(connection.error()));
  auto state = local_state::read_director_operation_state(*connection, chat_id, operation_id);
  if (!state) return common::fail(std::move(state.error()));
  if (*state == DirectorOperationState::cancelling) {
    auto finished = local_state::finish_director_operation_cancel(*connection, chat_id, operation_id);
    if (!finished) return common::fail(std::move(finished.error()));
  }
  SharedLiveOperation leaving;  // freed after the lock is let go, should this be the last hold
  {
    std::lock_guard lock(registry.mutex);
    if (const auto found = registry.operations.find(operation_id); found != registry.operations.end()) {
      leaving = std::move(found->second);
      registry.operations.erase(found);
    }
  }
  registry.released.notify_all();
  return {};
}

bool chat_has_live_turn(DirectorOperationRegistry& registry, std::string_view chat_id) {
  std::lock_guard lock(registry.mutex);
  for (const auto& [id, operation] : registry.operations) {
    if (operation->chat_id == chat_id) return true;
  }
  return false;
}

void add_operation_stop_hook(LiveDirectorOperation& operation, OperationStopHook hook) {
  std::lock_guard state_lock(operation.control->chat_write);
  if (operation.control->stop.load()) {
    if (hook) hook();
    return;
  }
  std::lock_guard hooks_lock(operation.hooks_mutex);
  operation.hooks.push_back(std::move(hook));
}

common::Result<CancelRequestAnswer> cancel_live_director_operation(LiveDirectorOperation& operation,
                                                                   const std::filesystem::path& state_database,
                                                                   std::string_view chat_id,
                                                                   std::string_view operation_id,
                                                                   bool read_state_first) {
  std::vector<OperationStopHook> taken;
  CancelRequestAnswer answer;
  {
    // Two cancels of one operation, and a cancel and a late hook, never interleave: the
    // database steps run under the state lock.
    std::lock_guard state_lock(operation.control->chat_write);
    auto connection = local_state::open_local_state_db(state_database);
    if (!connection) return common::fail(std::move(connection.error()));
    if (read_state_first) {
      auto before = local_state::read_director_operation_state(*connection, chat_id, operation_id);
      if (!before) return common::fail(std::move(before.error()));
      answer.state_before = *before;
    }
    auto requested = local_state::request_director_operation_cancel(*connection, chat_id, operation_id);
    if (!requested) return common::fail(std::move(requested.error()));
    answer.state_after = *requested;
    operation.control->stop.store(true);
    std::lock_guard hooks_lock(operation.hooks_mutex);
    taken.swap(operation.hooks);
  }
  for (auto& hook : taken) {
    if (hook) hook();
  }
  return answer;
}

DirectorOperationGuard::DirectorOperationGuard(DirectorOperationRegistry& registry,
                                               std::filesystem::path state_database, std::string chat_id,
                                               DirectorOperationHandle handle)
    : registry_(&registry),
      state_database_(std::move(state_database)),
      chat_id_(std::move(chat_id)),
      handle_(std::move(handle)) {}

DirectorOperationGuard::DirectorOperationGuard(DirectorOperationGuard&& other) noexcept
    : registry_(other.registry_),
      state_database_(std::move(other.state_database_)),
      chat_id_(std::move(other.chat_id_)),
      handle_(std::move(other.handle_)),
      settled_(other.settled_) {
  other.settled_ = true;
}

DirectorOperationGuard::~DirectorOperationGuard() { settle_director_operation_guard(*this); }

void settle_director_operation_guard(DirectorOperationGuard& guard) {
  if (guard.settled_) return;
  guard.settled_ = true;
  (void)release_director_operation(*guard.registry_, guard.state_database_, guard.chat_id_,
                                   guard.handle_.operation_id);
  auto connection = local_state::open_local_state_db(guard.state_database_);
  if (!connection) return;
  (void)local_state::complete_director_operation(*connection, guard.chat_id_, guard.handle_.operation_id);
}

}  // namespace quillory::director
