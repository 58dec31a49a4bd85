#pragma once
// The live director operations of this process: each admitted turn (or stage-host tool that
// runs under an operation of its own) is registered from admission until its release, so that
// the interface's cancel, an account transition and the exit drain can find it, raise its stop
// flag and run its stop hooks. The state database's director_operations row is the durable side
// of the same operation; this registry only holds what is live.
//
// An operation's stop flag is the turn's `OperationControl`: its `chat_write` mutex is the
// operation's state lock. A cancel takes it for its database step and the flag, so a chat write
// of the turn (which holds the same lock and checks the flag first) lands wholly before the
// cancel or not at all.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "director/turn_preparation.h"
#include "local_state/director_operations.h"

namespace quillory::director {

inline constexpr std::string_view kDirectorOperationReused = "director_operation_reused";
inline constexpr std::string_view kDirectorOperationMissing = "director_operation_missing";

// A one-shot hook run when the operation is cancelled (or at once when added to one already
// cancelled). Hooks still listed when the operation is freed are dropped unrun.
using OperationStopHook = std::move_only_function<void()>;

struct LiveDirectorOperation {
  std::string chat_id;
  // `control->chat_write` is the state lock; `control->stop` the cancel flag, set only under it
  // (and only from clear to set), read without it.
  SharedOperationControl control;
  // Taken after the state lock, never before it.
  std::mutex hooks_mutex;
  std::vector<OperationStopHook> hooks;
};
using SharedLiveOperation = std::shared_ptr<LiveDirectorOperation>;

// What admission gives the work: it carries this through every step.
struct DirectorOperationHandle {
  std::string operation_id;
  SharedLiveOperation operation;
};

// One per process, shared by reference. The lock is held for one look-up, insert, removal or
// snapshot and never while an operation's locks are taken (except that a closed registry's
// admission asks the database under it).
struct DirectorOperationRegistry {
  std::mutex mutex;
  std::condition_variable released;  // every release wakes all waiters, which look again
  std::map<std::string, SharedLiveOperation, std::less<>> operations;
  bool closed = false;  // set once by the exit drain, never cleared
};

// Admits the operation for the chat from its database row: pending starts with the flag clear,
// cancelling or cancelled with it set (the work stops at its first check); completed gives
// "director_operation_reused", no row (or an id that is not a canonical operation id, which no
// row can have) "director_operation_missing", an id already registered "director_operation_reused".
// Once the registry is closed the row is cancelled and the answer is "local_director_cancelled".
// Database failures (among them "director_operation_chat_mismatch") pass unchanged.
[[nodiscard]] common::Result<DirectorOperationHandle> admit_director_operation(
    DirectorOperationRegistry& registry, const std::filesystem::path& state_database, std::string_view chat_id,
    std::string_view operation_id);

// Finishes a cancel still in progress (cancelling -> cancelled), then removes the operation and
// wakes every waiter. A database failure leaves the operation registered and wakes nobody.
[[nodiscard]] common::Result<void> release_director_operation(DirectorOperationRegistry& registry,
                                                              const std::filesystem::path& state_database,
                                                              std::string_view chat_id,
                                                              std::string_view operation_id);

// True while any registered operation belongs to the chat (ids compared byte for byte).
[[nodiscard]] bool chat_has_live_turn(DirectorOperationRegistry& registry, std::string_view chat_id);

// Adds the hook, or runs it now (under the state lock) when the operation is already cancelled.
void add_operation_stop_hook(LiveDirectorOperation& operation, OperationStopHook hook);

// The cancel of one registered operation: under its state lock, asks the database to cancel
// the row (`read_state_first` reads the row's state before, as the account transition does);
// only when that worked sets the flag and takes the hooks, which run after the lock is let go.
// Gives the state before (when read) and the state the cancel request answered.
struct CancelRequestAnswer {
  // Set when read; the inner none means the operation had no row.
  std::optional<std::optional<local_state::DirectorOperationState>> state_before;
  local_state::DirectorOperationState state_after = local_state::DirectorOperationState::pending;
};
[[nodiscard]] common::Result<CancelRequestAnswer> cancel_live_director_operation(
    LiveDirectorOperation& operation, const std::filesystem::path& state_database, std::string_view chat_id,
    std::string_view operation_id, bool read_state_first);

// Held by a stage-host tool for an operation it admitted itself. Its end releases the
// operation and completes its row (a pending or cancelling row becomes completed); both
// results are discarded, so the end never fails.
class DirectorOperationGuard {
 public:
  DirectorOperationGuard(DirectorOperationRegistry& registry, std::filesystem::path state_database,
                         std::string chat_id, DirectorOperationHandle handle);
  DirectorOperationGuard(DirectorOperationGuard&& other) noexcept;
  DirectorOperationGuard& operator=(DirectorOperationGuard&&) = delete;
  DirectorOperationGuard(const DirectorOperationGuard&) = delete;
  DirectorOperationGuard& operator=(const DirectorOperationGuard&) = delete;
  ~DirectorOperationGuard();

  const std::string& operation_id() const { return handle_.operation_id; }
  const SharedLiveOperation& operation() const { return handle_.operation; }

 private:
  friend void settle_director_operation_guard(DirectorOperationGuard& guard);
  DirectorOperationRegistry* registry_;
  std::filesystem::path state_database_;
  std::string chat_id_;
  DirectorOperationHandle handle_;
  bool settled_ = false;
};

// What the guard's end runs; a second call does nothing.
void settle_director_operation_guard(DirectorOperationGuard& guard);

}  // namespace quillory::director
