#include "director/account_binding.h"

#include <iostream>
#include <limits>
#include <utility>

#include "common/text.h"
#include "director/director_children.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr auto kTurnWait = std::chrono::seconds(90);
constexpr auto kStoppedTurnWait = std::chrono::seconds(20);

common::ErrorText error(std::string_view code) { return common::ErrorText(std::string(code)); }

const common::ErrorText kStale = common::ErrorText("local_director_account_transition_stale");

bool account_blank(std::string_view account) { return common::trim_unicode_white_space(account).empty(); }

bool reopenable_locked(const LifecycleState& state) {
  return state.phase == LifecyclePhase::Open || (state.phase == LifecyclePhase::Closed && state.reopen_permitted);
}

// The token must be the current epoch or the claimed transition's, the lifecycle open or
// closed for reopening, and the sequence newer than the last applied (which it then becomes).
common::Result<void> check_token_locked(LifecycleState& state, std::uint64_t token, std::uint64_t sequence) {
  const bool token_current = token == state.epoch || (state.transition_owner && *state.transition_owner == token);
  if (!token_current || !reopenable_locked(state)) return std::unexpected(kStale);
  if (sequence <= state.verification_applied) return std::unexpected(error("local_director_account_verification_stale"));
  state.verification_applied = sequence;
  return {};
}

common::Result<void> claim_transition_locked(LifecycleState& state, std::uint64_t token) {
  if (!state.transition_owner) {
    state.transition_owner = token;
    return {};
  }
  if (*state.transition_owner != token) return std::unexpected(kStale);
  return {};
}

// Idle, helpers included; the helper lock is taken under the lifecycle lock (the lock order).
bool idle_with_helpers_locked(DirectorLifecycle& lifecycle) {
  if (!lifecycle_idle_locked(lifecycle.state)) return false;
  std::lock_guard guard(lifecycle.helper_mutex);
  return lifecycle.query_helpers.empty();
}

common::Result<std::uint64_t> drained_epoch(DirectorLifecycle& lifecycle, std::uint64_t epoch) {
  auto drained = drain_director_lifecycle(lifecycle);
  if (!drained) return std::unexpected(drained.error());
  return epoch;
}

}  // namespace

common::Result<VerificationOrderLock::Guard> lock_verification_order(DirectorLifecycle& lifecycle) {
  return lifecycle.verification_order.lock();
}

common::Result<AccountVerification> begin_account_verification(DirectorLifecycle& lifecycle) {
  std::lock_guard guard(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (!reopenable_locked(state)) return std::unexpected(error("local_director_account_transition_closed"));
  if (state.verification_issued == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(error("local_director_verification_sequence_exhausted"));
  }
  ++state.verification_issued;
  return AccountVerification{state.transition_owner.value_or(state.epoch), state.verification_issued};
}

common::Result<void> bind_director_account(DirectorLifecycle& lifecycle, std::uint64_t token, std::uint64_t sequence,
                                           std::string_view account) {
  if (account_blank(account)) return std::unexpected(error("local_director_account_binding_invalid"));
  std::uint64_t closed_epoch = 0;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    const bool open_for_account = state.phase == LifecyclePhase::Open && state.binding == account;
    if (state.active_turns != 0 && !open_for_account) {
      state.pending_verdict = PendingBind{std::string(account), token, sequence};
      return {};
    }
    if (auto checked = check_token_locked(state, token, sequence); !checked) return checked;
    if (open_for_account) return {};
    if (auto claimed = claim_transition_locked(state, token); !claimed) return claimed;
    auto closed = close_lifecycle_locked(state, LifecyclePhase::Closed, true);
    if (!closed) return std::unexpected(closed.error());
    closed_epoch = *closed;
    state.closure_reason = ClosureReason{ClosureReason::Kind::BindingChanged, {}};
  }
  if (auto drained = drain_director_lifecycle(lifecycle); !drained) return drained;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (state.epoch != closed_epoch || state.phase != LifecyclePhase::Closed || !state.reopen_permitted ||
        !idle_with_helpers_locked(lifecycle)) {
      return std::unexpected(error("local_director_online_reopen_unproven"));
    }
    state.phase = LifecyclePhase::Open;
    state.binding = std::string(account);
    state.closure_reason.reset();
  }
  lifecycle.lifecycle_changed.notify_all();
  return {};
}

common::Result<std::optional<std::uint64_t>> record_signed_out_verdict(DirectorLifecycle& lifecycle,
                                                                       std::uint64_t token, std::uint64_t sequence) {
  {
    std::lock_guard guard(lifecycle.mutex);
    if (lifecycle.state.active_turns != 0) {
      lifecycle.state.pending_verdict = PendingSignedOut{token, sequence};
      return std::optional<std::uint64_t>();
    }
  }
  auto closed = close_after_verification(lifecycle, token, sequence, ClosureReason{ClosureReason::Kind::SignedOut, {}});
  if (!closed) return std::unexpected(closed.error());
  return std::optional<std::uint64_t>(*closed);
}

common::Result<std::uint64_t> close_after_verification(DirectorLifecycle& lifecycle, std::uint64_t token,
                                                       std::uint64_t sequence, ClosureReason reason) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (auto checked = check_token_locked(state, token, sequence); !checked) return std::unexpected(checked.error());
    if (auto claimed = claim_transition_locked(state, token); !claimed) return std::unexpected(claimed.error());
    auto closed = close_lifecycle_locked(state, LifecyclePhase::Closed, true);
    if (!closed) return closed;
    epoch = *closed;
    state.closure_reason = std::move(reason);
  }
  return drained_epoch(lifecycle, epoch);
}

common::Result<std::uint64_t> close_on_verification_failure(DirectorLifecycle& lifecycle, std::uint64_t token,
                                                            std::uint64_t sequence) {
  return close_after_verification(lifecycle, token, sequence,
                                  ClosureReason{ClosureReason::Kind::VerificationClose, "verification_close"});
}

void apply_pending_verdict(DirectorLifecycle& lifecycle) {
  std::optional<PendingVerdict> verdict;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (!state.verdict_ready || state.active_turns != 0) return;
    state.verdict_ready = false;
    verdict = std::exchange(state.pending_verdict, std::nullopt);
  }
  if (!verdict) return;
  std::optional<common::ErrorText> failure;
  if (const auto* bind = std::get_if<PendingBind>(&*verdict)) {
    auto bound = bind_director_account(lifecycle, bind->token, bind->sequence, bind->account);
    if (!bound) failure = bound.error();
  } else {
    const auto& signed_out = std::get<PendingSignedOut>(*verdict);
    auto closed = close_after_verification(lifecycle, signed_out.token, signed_out.sequence,
                                           ClosureReason{ClosureReason::Kind::SignedOut, {}});
    if (!closed) failure = closed.error();
  }
  if (failure) std::cerr << ("director_pending_verification_verdict_not_applied:" + failure->text() + "\n");
}

common::Result<std::uint64_t> close_director_lifecycle(DirectorLifecycle& lifecycle, bool check_epoch,
                                                       std::uint64_t expected_epoch, LifecyclePhase target,
                                                       bool reopen_permitted) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (check_epoch && expected_epoch != state.epoch) return std::unexpected(kStale);
    if (state.phase == LifecyclePhase::Replacing) {
      if (target == LifecyclePhase::Replacing) {
        return std::unexpected(error("local_director_account_replacement_in_progress"));
      }
      if (check_epoch) return std::unexpected(kStale);
    } else if (state.phase == LifecyclePhase::Exited) {
      if (target == LifecyclePhase::Exited) return state.epoch;
      return std::unexpected(kStale);
    }
    auto closed = close_lifecycle_locked(state, target, reopen_permitted);
    if (!closed) return closed;
    epoch = *closed;
    state.transition_owner.reset();
  }
  return drained_epoch(lifecycle, epoch);
}

common::Result<std::uint64_t> close_lifecycle_for_turn(DirectorLifecycle& lifecycle, std::uint64_t expected_epoch,
                                                       std::string_view diagnostic) {
  auto closed = close_director_lifecycle(lifecycle, true, expected_epoch, LifecyclePhase::Closed, true);
  if (closed) set_lifecycle_closure_reason(lifecycle, ClosureReason{ClosureReason::Kind::TurnClose, std::string(diagnostic)});
  return closed;
}

void set_lifecycle_closure_reason(DirectorLifecycle& lifecycle, ClosureReason reason) {
  std::lock_guard guard(lifecycle.mutex);
  lifecycle.state.closure_reason = std::move(reason);
}

common::Result<std::uint64_t> wait_turns_before_account_change(DirectorLifecycle& lifecycle,
                                                               std::optional<AccountChangeWait> wait) {
  std::unique_lock lock(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (wait) {
    auto deadline = std::min(wait->deadline, platform::clock().now() + kTurnWait);
    if (state.account_save_waiters < std::numeric_limits<std::uint64_t>::max()) ++state.account_save_waiters;
    const auto settled = [&state] {
      return state.phase != LifecyclePhase::Open ||
             (state.active_turns == 0 && state.spawns_in_flight == 0 && state.lease_sections == 0);
    };
    bool stop_asked = false;
    while (!wait_lifecycle_until(lifecycle, lock, deadline, settled)) {
      if (stop_asked) {
        std::cerr << ("account_save_turn_stop_unsettled:active_turns=" + std::to_string(state.active_turns) + "\n");
        break;
      }
      std::cerr << ("account_save_turn_wait_expired:active_turns=" + std::to_string(state.active_turns) + "\n");
      stop_asked = true;
      lock.unlock();
      if (wait->stop) wait->stop();
      lock.lock();
      deadline = platform::clock().now() + kStoppedTurnWait;
    }
    if (state.account_save_waiters > 0) --state.account_save_waiters;
  }

  if (state.phase == LifecyclePhase::Replacing) {
    if (state.replacement_step != ReplacementStep::DrainFailed) {
      return std::unexpected(error("local_director_account_replacement_in_progress"));
    }
    state.replacement_step = ReplacementStep::Draining;
  } else if (state.phase == LifecyclePhase::Exited) {
    return std::unexpected(kStale);
  } else {
    auto closed = close_lifecycle_locked(state, LifecyclePhase::Replacing, false);
    if (!closed) return closed;
    state.transition_owner.reset();
  }
  const std::uint64_t epoch = state.epoch;
  lock.unlock();
  auto drained = drain_director_lifecycle(lifecycle);
  lock.lock();
  const bool as_left = state.epoch == epoch && state.phase == LifecyclePhase::Replacing &&
                       state.replacement_step == ReplacementStep::Draining;
  if (!as_left) {
    if (!drained) return std::unexpected(drained.error());
    return std::unexpected(kStale);
  }
  if (!drained) {
    state.replacement_step = ReplacementStep::DrainFailed;
    return std::unexpected(drained.error());
  }
  state.replacement_step = ReplacementStep::Drained;
  return epoch;
}

common::Result<std::unique_lock<std::mutex>> check_account_replacement_owner(DirectorLifecycle& lifecycle,
                                                                             std::uint64_t epoch) {
  std::unique_lock lock(lifecycle.mutex);
  const LifecycleState& state = lifecycle.state;
  if (state.epoch != epoch || state.phase != LifecyclePhase::Replacing ||
      state.replacement_step != ReplacementStep::Drained || !lifecycle_idle_locked(state)) {
    return std::unexpected(error("local_director_account_replacement_owner_stale"));
  }
  return lock;
}

common::Result<void> reopen_after_replacement(DirectorLifecycle& lifecycle, std::uint64_t epoch,
                                              std::string_view account) {
  if (account_blank(account)) return std::unexpected(error("local_director_account_binding_invalid"));
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (state.epoch != epoch || state.phase != LifecyclePhase::Replacing ||
        state.replacement_step != ReplacementStep::Drained || !idle_with_helpers_locked(lifecycle)) {
      return std::unexpected(error("local_director_online_reopen_unproven"));
    }
    state.phase = LifecyclePhase::Open;
    state.replacement_step = ReplacementStep::NotReplacing;
    state.reopen_permitted = true;
    state.binding = std::string(account);
  }
  lifecycle.lifecycle_changed.notify_all();
  return {};
}

namespace {

common::Result<std::uint64_t> finish_replacement(DirectorLifecycle& lifecycle, std::uint64_t epoch,
                                                 bool reopen_permitted, std::optional<ClosureReason> reason) {
  std::uint64_t closed_epoch = 0;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    if (state.epoch != epoch || state.phase != LifecyclePhase::Replacing ||
        state.replacement_step != ReplacementStep::Drained) {
      return std::unexpected(kStale);
    }
    auto closed = close_lifecycle_locked(state, LifecyclePhase::Closed, reopen_permitted);
    if (!closed) return closed;
    closed_epoch = *closed;
    state.transition_owner.reset();
    if (reason) state.closure_reason = std::move(*reason);
  }
  return drained_epoch(lifecycle, closed_epoch);
}

}  // namespace

common::Result<std::uint64_t> finish_replacement_with_reason(DirectorLifecycle& lifecycle, std::uint64_t epoch,
                                                             std::optional<ClosureReason> reason) {
  return finish_replacement(lifecycle, epoch, true, std::move(reason));
}

common::Result<std::uint64_t> finish_account_replacement_closed(DirectorLifecycle& lifecycle, std::uint64_t epoch) {
  return finish_replacement(lifecycle, epoch, false, std::nullopt);
}

}  // namespace quillory::director
