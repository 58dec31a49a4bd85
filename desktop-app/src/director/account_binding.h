#pragma once
// The operations that bind the director lifecycle to an account or close it: session verdicts
// (with verification tokens and sequence numbers, so a late answer is harmless), closes
// (sign-out, a failed recheck, app exit, a turn that asks for it) and the account replacement
// of a sign-in. Every close moves the epoch on, drops the binding and drains the lifecycle;
// each operation releases the lifecycle lock before it drains and checks again afterwards.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "director/director_lifecycle.h"

namespace quillory::director {

// The held verification order lock, or "local_director_verification_order_poisoned". A
// recheck holds it from before `begin_account_verification` until its verdict is applied.
[[nodiscard]] common::Result<VerificationOrderLock::Guard> lock_verification_order(DirectorLifecycle& lifecycle);

struct AccountVerification {
  std::uint64_t token = 0;     // the epoch the verification belongs to
  std::uint64_t sequence = 0;  // strictly increasing per lifecycle
};
[[nodiscard]] common::Result<AccountVerification> begin_account_verification(DirectorLifecycle& lifecycle);

// Opens the lifecycle for `account` (a new epoch when it changes); kept as the pending verdict
// while turns of another binding run.
[[nodiscard]] common::Result<void> bind_director_account(DirectorLifecycle& lifecycle, std::uint64_t token,
                                                         std::uint64_t sequence, std::string_view account);
// The new epoch, or nothing when the verdict waits for running turns.
[[nodiscard]] common::Result<std::optional<std::uint64_t>> record_signed_out_verdict(DirectorLifecycle& lifecycle,
                                                                                     std::uint64_t token,
                                                                                     std::uint64_t sequence);
[[nodiscard]] common::Result<std::uint64_t> close_after_verification(DirectorLifecycle& lifecycle,
                                                                     std::uint64_t token, std::uint64_t sequence,
                                                                     ClosureReason reason);
[[nodiscard]] common::Result<std::uint64_t> close_on_verification_failure(DirectorLifecycle& lifecycle,
                                                                          std::uint64_t token,
                                                                          std::uint64_t sequence);
// Applies a verdict that waited for the last lease (after `release_turn_lease`); its failure is
// written to the error stream.
void apply_pending_verdict(DirectorLifecycle& lifecycle);

// Closes into `target` (optionally only while the epoch is still `expected_epoch`) and drains;
// the new epoch. Closing an exited lifecycle to `Exited` again changes nothing.
[[nodiscard]] common::Result<std::uint64_t> close_director_lifecycle(DirectorLifecycle& lifecycle, bool check_epoch,
                                                                     std::uint64_t expected_epoch,
                                                                     LifecyclePhase target, bool reopen_permitted);
[[nodiscard]] common::Result<std::uint64_t> close_lifecycle_for_turn(DirectorLifecycle& lifecycle,
                                                                     std::uint64_t expected_epoch,
                                                                     std::string_view diagnostic);
void set_lifecycle_closure_reason(DirectorLifecycle& lifecycle, ClosureReason reason);

// How long an account change waits for running turns, and how it asks them to stop.
struct AccountChangeWait {
  std::chrono::steady_clock::time_point deadline;
  std::function<void()> stop;
};
// Waits for running turns (up to 90 seconds or the earlier deadline, then asks them to stop
// and waits 20 seconds more), moves the lifecycle to `Replacing` and drains it; the epoch of
// the replacement.
[[nodiscard]] common::Result<std::uint64_t> wait_turns_before_account_change(
    DirectorLifecycle& lifecycle, std::optional<AccountChangeWait> wait);
// The lifecycle lock, held while the drained replacement of `epoch` is idle; the caller calls no
// other lifecycle operation until it lets it go.
[[nodiscard]] common::Result<std::unique_lock<std::mutex>> check_account_replacement_owner(
    DirectorLifecycle& lifecycle, std::uint64_t epoch);
[[nodiscard]] common::Result<void> reopen_after_replacement(DirectorLifecycle& lifecycle, std::uint64_t epoch,
                                                            std::string_view account);
[[nodiscard]] common::Result<std::uint64_t> finish_replacement_with_reason(DirectorLifecycle& lifecycle,
                                                                           std::uint64_t epoch,
                                                                           std::optional<ClosureReason> reason);
[[nodiscard]] common::Result<std::uint64_t> finish_account_replacement_closed(DirectorLifecycle& lifecycle,
                                                                              std::uint64_t epoch);

}  // namespace quillory::director
