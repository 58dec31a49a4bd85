#pragma once
// The three ways director operations are stopped: the user's cancel of one turn (which waits
// for the turn to leave), an account transition (which cancels every live operation without
// waiting and remembers which ones it stopped) and the exit drain (which closes the registry
// and waits for it to empty). Cancelling always asks the database first (a pending row becomes
// cancelling with its "Turn cancelled." notice), then raises the stop flag and runs the hooks.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "director/operation_registry.h"

namespace quillory::director {

inline constexpr std::chrono::nanoseconds kDirectorDrainWait = std::chrono::seconds(20);

struct DrainedOperation {
  std::string operation_id;
  std::string state;  // "cancelled" or "completed" in practice; "pending" should a cancel leave it so
};

// Cancels the operation (registered or only in the database) and waits up to `wait` on the
// clock seam for its work to leave the registry. "director_operation_chat_mismatch" for an
// operation registered under another chat (nothing changes); "director_cancel_drain_timeout"
// when it is still there at the deadline (the cancel stays requested); database failures pass.
[[nodiscard]] common::Result<DrainedOperation> cancel_and_drain_director_operation(
    DirectorOperationRegistry& registry, const std::filesystem::path& state_database, std::string_view chat_id,
    std::string_view operation_id, std::chrono::nanoseconds wait);

// Cancels every live operation without waiting; every registered id goes into the
// account-transition set first. Gives, in id order, the ids that were pending and are now
// cancelling. An operation whose database step fails is skipped silently (not flagged).
[[nodiscard]] std::vector<std::string> cancel_operations_for_account_transition(
    DirectorOperationRegistry& registry, const std::filesystem::path& state_database);

// Takes the id out of the account-transition set; true when it was there.
[[nodiscard]] bool take_account_transition_cancel(std::string_view operation_id);

// Closes the registry for good (later admissions are refused and their rows cancelled),
// cancels every live operation and waits up to `wait` for the registry to empty;
// "director_operation_drain_timeout" when it does not.
[[nodiscard]] common::Result<void> drain_director_operations_at_exit(DirectorOperationRegistry& registry,
                                                                     const std::filesystem::path& state_database,
                                                                     std::chrono::nanoseconds wait);

}  // namespace quillory::director
