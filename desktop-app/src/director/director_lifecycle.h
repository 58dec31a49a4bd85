#pragma once
// The director lifecycle: the one process-wide record that decides whether director turns may
// start and keep running, and for which signed-in account. An admitted turn holds a
// `TurnLease`, a snapshot of the lifecycle's epoch and binding that the turn checks at fixed
// points; every close moves the epoch on, so a lease of an earlier epoch no longer holds.
//
// Lock order: the verification order lock first, then the lifecycle lock (`mutex`), then the
// helper lock (`helper_mutex`). The history lock (`history_mutex`) is never held together with
// the lifecycle lock. The keep-awake lock is taken under the lifecycle lock, never the other
// way round. Only the verification order lock has a poisoned state: the other locks are taken
// over as they are by the next holder.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "director/coordinator_checks.h"
#include "director/director_children.h"

namespace quillory::director {

enum class LifecyclePhase : std::uint8_t { Closed = 0, Open = 1, Replacing = 2, Exited = 3 };

// Meaningful only while the phase is `Replacing`.
enum class ReplacementStep : std::uint8_t { Draining = 0, DrainFailed = 1, Drained = 2, NotReplacing = 3 };

// Why the lifecycle is not open.
struct ClosureReason {
  enum class Kind : std::uint8_t {
    SignedOut,
    BindingChanged,
    VerificationClose,
    TurnClose,
    SignIn,
    HistoryRecovery,
    Exit,
  };
  Kind kind = Kind::SignedOut;
  std::optional<std::string> diagnostic;  // only for VerificationClose and TurnClose
  friend bool operator==(const ClosureReason&, const ClosureReason&) = default;
};

// A session verdict that arrived while turns were running.
struct PendingBind {
  std::string account;
  std::uint64_t token = 0;
  std::uint64_t sequence = 0;
  friend bool operator==(const PendingBind&, const PendingBind&) = default;
};
struct PendingSignedOut {
  std::uint64_t token = 0;
  std::uint64_t sequence = 0;
  friend bool operator==(const PendingSignedOut&, const PendingSignedOut&) = default;
};
using PendingVerdict = std::variant<PendingBind, PendingSignedOut>;

// The fields under the lifecycle lock.
struct LifecycleState {
  std::optional<std::uint64_t> transition_owner;
  std::optional<std::string> binding;  // absent whenever the phase is not Open
  std::optional<PendingVerdict> pending_verdict;
  std::optional<ClosureReason> closure_reason;  // absent while open
  std::uint64_t epoch = 0;
  std::uint64_t verification_issued = 0;
  std::uint64_t verification_applied = 0;
  std::uint64_t active_turns = 0;
  std::uint64_t second_leases = 0;  // second leases held by running turns for other work
  std::uint64_t spawns_in_flight = 0;
  std::uint64_t lease_sections = 0;
  std::map<std::uint32_t, std::shared_ptr<DirectorChild>> children;
  std::map<std::uint32_t, std::string> child_chats;
  std::uint64_t account_save_waiters = 0;  // saturating
  bool reopen_permitted = true;
  bool history_recovery_pending = false;
  bool verdict_ready = false;
  LifecyclePhase phase = LifecyclePhase::Closed;
  ReplacementStep replacement_step = ReplacementStep::NotReplacing;
};

// The verification order lock: account verifications hold it to run one at a time. A holder
// that leaves by an exception marks it poisoned, and every later taker is refused.
class VerificationOrderLock {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    friend class VerificationOrderLock;
    Guard(VerificationOrderLock& owner, std::unique_lock<std::mutex> lock);
    VerificationOrderLock* owner_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_start_ = 0;
  };

  // The held lock, or "local_director_verification_order_poisoned".
  [[nodiscard]] common::Result<Guard> lock();
  [[nodiscard]] bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // under mutex_
};

class DirectorLifecycle {
 public:
  DirectorLifecycle() = default;
  DirectorLifecycle(const DirectorLifecycle&) = delete;
  DirectorLifecycle& operator=(const DirectorLifecycle&) = delete;
  // Held records are let go: children and helpers still registered end with their groups.
  ~DirectorLifecycle() = default;

  VerificationOrderLock verification_order;

  // The lifecycle lock and what it guards; `lifecycle_changed` is notified to all whenever a
  // lease, a spawn or a lease section ends, or a bind opens the lifecycle.
  std::mutex mutex;
  std::condition_variable lifecycle_changed;
  LifecycleState state;

  // The helper lock: query-helper processes held by the director.
  std::mutex helper_mutex;
  std::vector<QueryHelper> query_helpers;

  // The history lock: chats with a turn or a deletion in flight, and the exclusive mark of a
  // party that needs the whole history to itself. `history_changed` is notified to all when a
  // registration is removed or the mark is cleared.
  std::mutex history_mutex;
  std::condition_variable history_changed;
  std::set<std::string> history_chats;
  bool exclusive_history_maintenance = false;
};

// What an admitted turn holds. Released once by `release_turn_lease`; a lease dropped without
// it is released then, so a turn that unwinds never leaves the lifecycle waiting for it. A
// second lease (`take_second_turn_lease`) is the same record counted in `second_leases`
// instead of `active_turns`, without a keep-awake hold of its own.
class TurnLease {
 public:
  enum class Kind : std::uint8_t { Turn, Second };
  TurnLease(DirectorLifecycle& lifecycle, std::string binding, std::uint64_t epoch, bool keep_awake_held,
            Kind kind = Kind::Turn);
  TurnLease(TurnLease&& other) noexcept;
  TurnLease& operator=(TurnLease&&) = delete;
  TurnLease(const TurnLease&) = delete;
  TurnLease& operator=(const TurnLease&) = delete;
  ~TurnLease();

  [[nodiscard]] DirectorLifecycle& lifecycle() const { return *lifecycle_; }
  [[nodiscard]] const std::string& binding() const { return binding_; }
  [[nodiscard]] std::uint64_t epoch() const { return epoch_; }
  // Read under the lifecycle lock by the lease operations.
  [[nodiscard]] bool active_locked() const { return active_; }
  [[nodiscard]] bool keep_awake_held() const { return keep_awake_held_; }
  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  friend void release_turn_lease(TurnLease& lease);
  DirectorLifecycle* lifecycle_;
  std::string binding_;
  std::uint64_t epoch_;
  bool active_ = true;  // under the lifecycle lock
  bool keep_awake_held_;
  Kind kind_;
};

// A lease-checked section: work that must not outlive the lease. Ends once, explicitly or when
// dropped.
class LeaseSection {
 public:
  explicit LeaseSection(DirectorLifecycle& lifecycle) : lifecycle_(&lifecycle) {}
  LeaseSection(LeaseSection&& other) noexcept;
  LeaseSection& operator=(LeaseSection&&) = delete;
  LeaseSection(const LeaseSection&) = delete;
  LeaseSection& operator=(const LeaseSection&) = delete;
  ~LeaseSection();
  [[nodiscard]] bool active() const { return active_; }

 private:
  friend void end_lease_section(LeaseSection& section);
  DirectorLifecycle* lifecycle_;
  bool active_ = true;
};

// Brackets a coordinator spawn, from just before the child is created until it is registered
// or the spawn failed. Ends once, explicitly or when dropped.
class SpawnGuard {
 public:
  SpawnGuard(DirectorLifecycle& lifecycle, std::uint64_t epoch) : lifecycle_(&lifecycle), epoch_(epoch) {}
  SpawnGuard(SpawnGuard&& other) noexcept;
  SpawnGuard& operator=(SpawnGuard&&) = delete;
  SpawnGuard(const SpawnGuard&) = delete;
  SpawnGuard& operator=(const SpawnGuard&) = delete;
  ~SpawnGuard();
  [[nodiscard]] std::uint64_t epoch() const { return epoch_; }
  [[nodiscard]] bool active() const { return active_; }

 private:
  friend void end_director_spawn(SpawnGuard& guard);
  DirectorLifecycle* lifecycle_;
  std::uint64_t epoch_;
  bool active_ = true;
};

// The epoch, read under the lifecycle lock.
[[nodiscard]] std::uint64_t current_lifecycle_epoch(DirectorLifecycle& lifecycle);

// Admits a turn: its lease, or the refusal code. Waits up to 5 seconds (on the clock seam) when
// the lifecycle is closed but may reopen while something is in flight.
[[nodiscard]] common::Result<TurnLease> admit_director_turn(DirectorLifecycle& lifecycle);

// Whether the lease still holds: active, phase Open, same epoch, same binding byte for byte.
// With the lifecycle lock held.
[[nodiscard]] bool turn_lease_holds_locked(const LifecycleState& state, const TurnLease& lease);

// A section while the lease holds; "local_director_cancelled" or
// "local_director_lifecycle_count_invalid".
[[nodiscard]] common::Result<LeaseSection> check_director_turn_lease(const TurnLease& lease);
void end_lease_section(LeaseSection& section);

// Nothing while the lease holds; otherwise writes "director_turn_cancelled_by_app:<reason>" and
// gives "local_director_cancelled" carrying `checkpoint`.
[[nodiscard]] std::optional<DirectorFailure> director_turn_lease_ended(const TurnLease& lease,
                                                                      std::uint8_t checkpoint);

// Ends the lease once; later calls change nothing. The last lease marks a pending verdict
// ready for `apply_pending_verdict`; a second lease only lowers `second_leases`.
void release_turn_lease(TurnLease& lease);

// A second lease for other work of a running turn, while `lease` still holds; otherwise
// "local_director_cancelled" (or "local_director_lifecycle_count_invalid"), at checkpoint 6.
[[nodiscard]] std::expected<TurnLease, DirectorFailure> take_second_turn_lease(const TurnLease& lease);

// Closes the epoch a turn ran in, after a turn that asks for it or whose children are not proven
// gone: a new epoch, phase Closed, reopen not permitted, history recovery pending, no binding
// and no transition owner.
enum class EpochClose : std::uint8_t { NothingDone, Closed };
// NothingDone when not `wanted`; "local_director_account_transition_stale" when the lifecycle
// is no longer open in `turn_epoch`; "local_director_lifecycle_epoch_exhausted" at the last epoch.
[[nodiscard]] common::Result<EpochClose> close_lifecycle_epoch(DirectorLifecycle& lifecycle, std::uint64_t turn_epoch,
                                                               bool wanted);

// A failure text of a turn the app cancelled, followed by ":app_cancelled_<reason>" and, when
// known, "_by_<cause>" saying why the lease no longer holds. Unchanged while the lease still
// matches an open lifecycle; nothing without a text.
[[nodiscard]] std::optional<std::string> annotate_app_cancelled_failure(std::optional<std::string> text,
                                                                        const TurnLease& lease);

[[nodiscard]] common::Result<SpawnGuard> begin_director_spawn(const TurnLease& lease);
void end_director_spawn(SpawnGuard& guard);

// True when no spawn is in flight, no section open, no child registered and no helper held.
[[nodiscard]] bool lifecycle_children_settled(DirectorLifecycle& lifecycle);

// "local_director_account_transition_closed", with "." and the reason's kind word when there
// is a reason (and ";diagnostic=...;phase=begin_turn" for a close with a diagnostic).
[[nodiscard]] std::string closure_refusal_code(const std::optional<ClosureReason>& reason);

// --- Steps shared by the operations that move the lifecycle (lifecycle lock held). ---

// Closes into `target`: a new epoch, the binding dropped, the replacement step set for the
// target, `reopen_permitted` as given, no history recovery pending. Refuses with
// "local_director_lifecycle_epoch_exhausted" (nothing changed) at the last epoch. Returns the
// new epoch. The transition owner and the closure reason are the caller's.
[[nodiscard]] common::Result<std::uint64_t> close_lifecycle_locked(LifecycleState& state, LifecyclePhase target,
                                                                   bool reopen_permitted);
// Waits on `lifecycle_changed` (on the clock seam) until `settled` holds; false when the
// deadline passes first. `lock` holds the lifecycle lock.
[[nodiscard]] bool wait_lifecycle_until(DirectorLifecycle& lifecycle, std::unique_lock<std::mutex>& lock,
                                        std::chrono::steady_clock::time_point deadline,
                                        const std::function<bool()>& settled);
// No turn, spawn, lease section or child (helpers are counted by the caller under the helper
// lock where it must).
[[nodiscard]] bool lifecycle_idle_locked(const LifecycleState& state);

}  // namespace quillory::director
