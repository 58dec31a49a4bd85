#include "director/director_lifecycle.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <utility>

#include "director/keep_awake.h"
#include "director/turn_preparation.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr std::uint64_t kCountMax = std::numeric_limits<std::uint64_t>::max();
constexpr auto kAdmissionWait = std::chrono::seconds(5);
constexpr const char* kCountInvalid = "local_director_lifecycle_count_invalid";

bool something_in_flight_locked(const LifecycleState& state) {
  return state.active_turns != 0 || state.second_leases != 0 || state.spawns_in_flight != 0 ||
         !state.children.empty() ||
         state.verification_issued > state.verification_applied || state.pending_verdict.has_value();
}

std::string_view kind_word(ClosureReason::Kind kind) {
  switch (kind) {
    case ClosureReason::Kind::SignedOut:
      return "no_grant:unauthenticated";
    case ClosureReason::Kind::BindingChanged:
      return "binding_changed";
    case ClosureReason::Kind::VerificationClose:
      return "verification_close";
    case ClosureReason::Kind::TurnClose:
      return "turn_close";
    case ClosureReason::Kind::SignIn:
      return "sign_in";
    case ClosureReason::Kind::HistoryRecovery:
      return "history_recovery";
    case ClosureReason::Kind::Exit:
      return "exit";
  }
  return "exit";
}

// The cause word of an app-cancelled annotation: the kind word without a detail.
std::string_view cause_word(ClosureReason::Kind kind) {
  return kind == ClosureReason::Kind::SignedOut ? "no_grant" : kind_word(kind);
}

void decrement(std::uint64_t& count) {
  if (count > 0) --count;
}

}  // namespace

VerificationOrderLock::Guard::Guard(VerificationOrderLock& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}

VerificationOrderLock::Guard::~Guard() {
  if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) {
    owner_->poisoned_ = true;
  }
}

common::Result<VerificationOrderLock::Guard> VerificationOrderLock::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(common::ErrorText("local_director_verification_order_poisoned"));
  return Guard(*this, std::move(lock));
}

bool VerificationOrderLock::poisoned() const {
  std::lock_guard guard(mutex_);
  return poisoned_;
}

TurnLease::TurnLease(DirectorLifecycle& lifecycle, std::string binding, std::uint64_t epoch, bool keep_awake_held,
                     Kind kind)
    : lifecycle_(&lifecycle),
      binding_(std::move(binding)),
      epoch_(epoch),
      keep_awake_held_(keep_awake_held),
      kind_(kind) {}

TurnLease::TurnLease(TurnLease&& other) noexcept
    : lifecycle_(std::exchange(other.lifecycle_, nullptr)),
      binding_(std::move(other.binding_)),
      epoch_(other.epoch_),
      active_(std::exchange(other.active_, false)),
      keep_awake_held_(std::exchange(other.keep_awake_held_, false)),
      kind_(other.kind_) {}

TurnLease::~TurnLease() {
  if (lifecycle_ != nullptr) release_turn_lease(*this);
}

LeaseSection::LeaseSection(LeaseSection&& other) noexcept
    : lifecycle_(std::exchange(other.lifecycle_, nullptr)), active_(std::exchange(other.active_, false)) {}

LeaseSection::~LeaseSection() {
  if (lifecycle_ != nullptr) end_lease_section(*this);
}

SpawnGuard::SpawnGuard(SpawnGuard&& other) noexcept
    : lifecycle_(std::exchange(other.lifecycle_, nullptr)),
      epoch_(other.epoch_),
      active_(std::exchange(other.active_, false)) {}

SpawnGuard::~SpawnGuard() {
  if (lifecycle_ != nullptr) end_director_spawn(*this);
}

std::uint64_t current_lifecycle_epoch(DirectorLifecycle& lifecycle) {
  std::lock_guard guard(lifecycle.mutex);
  return lifecycle.state.epoch;
}

common::Result<TurnLease> admit_director_turn(DirectorLifecycle& lifecycle) {
  std::unique_lock lock(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (state.phase == LifecyclePhase::Closed && state.reopen_permitted && something_in_flight_locked(state)) {
    (void)wait_lifecycle_until(lifecycle, lock, platform::clock().now() + kAdmissionWait,
                               [&state] { return state.phase == LifecyclePhase::Open; });
  }
  if (state.phase != LifecyclePhase::Open) {
    return std::unexpected(common::ErrorText(closure_refusal_code(state.closure_reason)));
  }
  if (state.account_save_waiters != 0) {
    return std::unexpected(common::ErrorText(closure_refusal_code(ClosureReason{ClosureReason::Kind::SignIn, {}})));
  }
  if (!state.binding) return std::unexpected(common::ErrorText("local_director_account_binding_invalid"));
  if (state.active_turns == kCountMax) return std::unexpected(common::ErrorText(kCountInvalid));
  ++state.active_turns;
  const bool keep_awake_held = acquire_keep_awake();
  return TurnLease(lifecycle, *state.binding, state.epoch, keep_awake_held);
}

bool turn_lease_holds_locked(const LifecycleState& state, const TurnLease& lease) {
  return lease.active_locked() && state.phase == LifecyclePhase::Open && state.epoch == lease.epoch() &&
         state.binding.has_value() && *state.binding == lease.binding();
}

common::Result<LeaseSection> check_director_turn_lease(const TurnLease& lease) {
  DirectorLifecycle& lifecycle = lease.lifecycle();
  std::lock_guard guard(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (!turn_lease_holds_locked(state, lease)) return std::unexpected(common::ErrorText(std::string(kDirectorCancelled)));
  if (state.lease_sections == kCountMax) return std::unexpected(common::ErrorText(kCountInvalid));
  ++state.lease_sections;
  return LeaseSection(lifecycle);
}

void end_lease_section(LeaseSection& section) {
  if (section.lifecycle_ == nullptr) return;
  DirectorLifecycle& lifecycle = *section.lifecycle_;
  std::lock_guard guard(lifecycle.mutex);
  if (!section.active_) return;
  decrement(lifecycle.state.lease_sections);
  section.active_ = false;
  lifecycle.lifecycle_changed.notify_all();
}

std::optional<DirectorFailure> director_turn_lease_ended(const TurnLease& lease, std::uint8_t checkpoint) {
  std::string_view reason;
  {
    std::lock_guard guard(lease.lifecycle().mutex);
    const LifecycleState& state = lease.lifecycle().state;
    if (turn_lease_holds_locked(state, lease)) return std::nullopt;
    if (!lease.active_locked()) {
      reason = "lease_released";
    } else if (state.phase != LifecyclePhase::Open) {
      reason = "lifecycle_closed";
    } else if (state.epoch == lease.epoch()) {
      reason = "account_binding_changed";
    } else {
      reason = "lifecycle_epoch_changed";
    }
  }
  std::cerr << ("director_turn_cancelled_by_app:" + std::string(reason) + "\n");
  DirectorFailure failure = director_failure_from_code(kDirectorCancelled);
  failure.checkpoint = checkpoint;
  return failure;
}

void release_turn_lease(TurnLease& lease) {
  if (lease.lifecycle_ == nullptr) return;
  DirectorLifecycle& lifecycle = *lease.lifecycle_;
  bool release_hold = false;
  {
    std::lock_guard guard(lifecycle.mutex);
    if (!lease.active_) return;
    LifecycleState& state = lifecycle.state;
    if (lease.kind_ == TurnLease::Kind::Second) {
      decrement(state.second_leases);
    } else {
      const bool last = state.active_turns <= 1;
      decrement(state.active_turns);
      if (last && state.pending_verdict.has_value()) state.verdict_ready = true;
    }
    lease.active_ = false;
    release_hold = std::exchange(lease.keep_awake_held_, false);
    lifecycle.lifecycle_changed.notify_all();
  }
  release_keep_awake(release_hold);
}

std::expected<TurnLease, DirectorFailure> take_second_turn_lease(const TurnLease& lease) {
  constexpr std::uint8_t kSecondLeaseCheckpoint = 6;
  auto refuse = [](std::string_view code) {
    DirectorFailure failure = director_failure_from_code(code);
    failure.checkpoint = kSecondLeaseCheckpoint;
    return std::unexpected(std::move(failure));
  };
  DirectorLifecycle& lifecycle = lease.lifecycle();
  std::lock_guard guard(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (!turn_lease_holds_locked(state, lease)) return refuse(kDirectorCancelled);
  if (state.second_leases == kCountMax) return refuse(kCountInvalid);
  ++state.second_leases;
  return TurnLease(lifecycle, lease.binding(), state.epoch, false, TurnLease::Kind::Second);
}

common::Result<EpochClose> close_lifecycle_epoch(DirectorLifecycle& lifecycle, std::uint64_t turn_epoch,
                                                 bool wanted) {
  if (!wanted) return EpochClose::NothingDone;
  std::lock_guard guard(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (state.epoch != turn_epoch || state.phase != LifecyclePhase::Open) {
    return std::unexpected(common::ErrorText("local_director_account_transition_stale"));
  }
  auto closed = close_lifecycle_locked(state, LifecyclePhase::Closed, false);
  if (!closed) return std::unexpected(closed.error());
  state.history_recovery_pending = true;
  state.transition_owner.reset();
  return EpochClose::Closed;
}

std::optional<std::string> annotate_app_cancelled_failure(std::optional<std::string> text, const TurnLease& lease) {
  if (!text) return std::nullopt;
  std::string_view reason;
  std::string_view cause;
  {
    std::lock_guard guard(lease.lifecycle().mutex);
    const LifecycleState& state = lease.lifecycle().state;
    if (!lease.active_locked()) {
      reason = "lease_released";
    } else if (state.phase == LifecyclePhase::Open) {
      if (state.epoch != lease.epoch()) {
        reason = "lifecycle_epoch_changed";
      } else if (!state.binding || *state.binding != lease.binding()) {
        reason = "account_binding_changed";
      } else {
        return text;
      }
    } else {
      reason = "lifecycle_closed";
      if (state.phase == LifecyclePhase::Exited) {
        cause = "exit";
      } else if (state.closure_reason) {
        cause = cause_word(state.closure_reason->kind);
      } else if (state.phase == LifecyclePhase::Replacing) {
        cause = "account_replacement";
      }
    }
  }
  text->append(":app_cancelled_").append(reason);
  if (!cause.empty()) text->append("_by_").append(cause);
  return text;
}

common::Result<SpawnGuard> begin_director_spawn(const TurnLease& lease) {
  DirectorLifecycle& lifecycle = lease.lifecycle();
  std::lock_guard guard(lifecycle.mutex);
  LifecycleState& state = lifecycle.state;
  if (!turn_lease_holds_locked(state, lease)) return std::unexpected(common::ErrorText(std::string(kDirectorCancelled)));
  if (state.spawns_in_flight == kCountMax) return std::unexpected(common::ErrorText(kCountInvalid));
  ++state.spawns_in_flight;
  return SpawnGuard(lifecycle, lease.epoch());
}

void end_director_spawn(SpawnGuard& guard) {
  if (guard.lifecycle_ == nullptr) return;
  DirectorLifecycle& lifecycle = *guard.lifecycle_;
  std::lock_guard lock(lifecycle.mutex);
  if (!guard.active_) return;
  decrement(lifecycle.state.spawns_in_flight);
  guard.active_ = false;
  lifecycle.lifecycle_changed.notify_all();
}

bool lifecycle_children_settled(DirectorLifecycle& lifecycle) {
  bool settled = false;
  {
    std::lock_guard guard(lifecycle.mutex);
    const LifecycleState& state = lifecycle.state;
    settled = state.spawns_in_flight == 0 && state.lease_sections == 0 && state.children.empty();
  }
  std::lock_guard guard(lifecycle.helper_mutex);
  return settled && lifecycle.query_helpers.empty();
}

std::string closure_refusal_code(const std::optional<ClosureReason>& reason) {
  std::string code = "local_director_account_transition_closed";
  if (!reason) return code;
  code.append(".").append(kind_word(reason->kind));
  const bool carries_diagnostic =
      reason->kind == ClosureReason::Kind::VerificationClose || reason->kind == ClosureReason::Kind::TurnClose;
  if (carries_diagnostic && reason->diagnostic) {
    code.append(";diagnostic=").append(*reason->diagnostic).append(";phase=begin_turn");
  }
  return code;
}

common::Result<std::uint64_t> close_lifecycle_locked(LifecycleState& state, LifecyclePhase target,
                                                     bool reopen_permitted) {
  if (state.epoch == kCountMax) return std::unexpected(common::ErrorText("local_director_lifecycle_epoch_exhausted"));
  ++state.epoch;
  state.phase = target;
  state.replacement_step =
      target == LifecyclePhase::Replacing ? ReplacementStep::Draining : ReplacementStep::NotReplacing;
  state.reopen_permitted = reopen_permitted;
  state.history_recovery_pending = false;
  state.binding.reset();
  return state.epoch;
}

bool wait_lifecycle_until(DirectorLifecycle& lifecycle, std::unique_lock<std::mutex>& lock,
                          std::chrono::steady_clock::time_point deadline, const std::function<bool()>& settled) {
  while (!settled()) {
    const auto left = deadline - platform::clock().now();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    if (!platform::clock().wait_for(lifecycle.lifecycle_changed, lock, left, settled)) return settled();
  }
  return true;
}

bool lifecycle_idle_locked(const LifecycleState& state) {
  return state.active_turns == 0 && state.second_leases == 0 && state.spawns_in_flight == 0 &&
         state.lease_sections == 0 &&
         state.children.empty();
}

}  // namespace quillory::director
