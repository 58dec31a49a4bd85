#pragma once
// The process-wide keeper of release exports and the stop checks that an export's steps (and
// the guarded file operations it runs) ask between two pieces of work. A user's stop of one
// export and the app's exit stay apart: each has its own answer, and app exit wins.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/result.h"

namespace quillory::export_pipeline {

// The state the supervisor's lock guards.
struct ReleaseExportSupervisorState {
  std::uint64_t active_exports = 0;
  std::uint64_t next_worker_id = 0;
  bool app_exiting = false;  // set once, never cleared
};

// One per process, shared by reference counting. Its lock carries a poison flag: a holder that
// fails while holding the lock poisons it for good.
class ReleaseExportSupervisor {
 public:
  ReleaseExportSupervisor() = default;
  ReleaseExportSupervisor(const ReleaseExportSupervisor&) = delete;
  ReleaseExportSupervisor& operator=(const ReleaseExportSupervisor&) = delete;

  // Runs `body(state, poisoned)` under the lock and wakes all waiters afterwards when `notify`.
  // An exception escaping `body` poisons the lock and is passed on.
  template <class F>
  decltype(auto) locked(F&& body, bool notify = false) {
    std::unique_lock lock(mutex_);
    struct Wake {
      ReleaseExportSupervisor& self;
      bool notify;
      ~Wake() {
        if (notify) self.changed_.notify_all();
      }
    } wake{*this, notify};
    try {
      return body(state_, poisoned_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool poisoned_ = false;
  ReleaseExportSupervisorState state_;
};

[[nodiscard]] std::shared_ptr<ReleaseExportSupervisor> new_release_export_supervisor();

// One per export, shared between the caller that started it and its worker. Both flags are set
// once and never cleared.
struct ReleaseExportStopToken {
  std::atomic<bool> stop_requested{false};
  // From the start of the publication's commit on, a stop request is no longer honoured.
  std::atomic<bool> commit_started{false};
};

// The counted membership of one running export in the supervisor; uncounts itself when dropped.
class ActiveReleaseExport {
 public:
  ActiveReleaseExport(std::shared_ptr<ReleaseExportSupervisor> supervisor,
                      std::shared_ptr<ReleaseExportStopToken> token)
      : supervisor_(std::move(supervisor)), token_(std::move(token)) {}
  ActiveReleaseExport(ActiveReleaseExport&&) noexcept = default;
  ActiveReleaseExport& operator=(ActiveReleaseExport&& other) noexcept;
  ActiveReleaseExport(const ActiveReleaseExport&) = delete;
  ActiveReleaseExport& operator=(const ActiveReleaseExport&) = delete;
  ~ActiveReleaseExport() { release(); }

  [[nodiscard]] ReleaseExportSupervisor& supervisor() const { return *supervisor_; }
  [[nodiscard]] ReleaseExportStopToken& token() const { return *token_; }

 private:
  void release() noexcept;

  std::shared_ptr<ReleaseExportSupervisor> supervisor_;
  std::shared_ptr<ReleaseExportStopToken> token_;
};

// Counts a new export: "release_export_supervisor_poisoned", "release_export_app_exiting" or
// "release_export_supervisor_overflow" when it may not start.
[[nodiscard]] common::Result<ActiveReleaseExport> acquire_active_release_export(
    std::shared_ptr<ReleaseExportSupervisor> supervisor,
    std::shared_ptr<ReleaseExportStopToken> token);

// Go on, or "release_export_supervisor_poisoned", "release_export_cancelled_for_app_exit",
// "release_export_stopped" (a stop asked before the commit began), in that order.
[[nodiscard]] common::Result<void> check_release_export_stop(const ActiveReleaseExport& active);

// The same check without an export: only the poison and app exit end the work.
[[nodiscard]] common::Result<void> release_export_cancel_probe(ReleaseExportSupervisor& supervisor);

// From now on every stop check answers app exit and no new export starts. Works on a
// poisoned supervisor too.
void begin_release_export_app_exit(ReleaseExportSupervisor& supervisor);

// True exactly for the two stop answers, whole text.
[[nodiscard]] bool is_release_export_stop_error(std::string_view text);

}  // namespace quillory::export_pipeline
