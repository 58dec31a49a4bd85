#include "export/release_export_supervisor.h"

#include <limits>

namespace quillory::export_pipeline {

using common::ErrorText;
using common::Result;

std::shared_ptr<ReleaseExportSupervisor> new_release_export_supervisor() {
  return std::make_shared<ReleaseExportSupervisor>();
}

ActiveReleaseExport& ActiveReleaseExport::operator=(ActiveReleaseExport&& other) noexcept {
  if (this != &other) {
    release();
    supervisor_ = std::move(other.supervisor_);
    token_ = std::move(other.token_);
  }
  return *this;
}

void ActiveReleaseExport::release() noexcept {
  if (!supervisor_) return;
  // The count goes down even on a poisoned lock, so a drain can still see the export leave.
  supervisor_->locked(
      [](ReleaseExportSupervisorState& state, bool) {
        if (state.active_exports > 0) --state.active_exports;
      },
      /*notify=*/true);
  supervisor_.reset();
  token_.reset();
}

Result<ActiveReleaseExport> acquire_active_release_export(
    std::shared_ptr<ReleaseExportSupervisor> supervisor,
    std::shared_ptr<ReleaseExportStopToken> token) {
  auto refusal = supervisor->locked([](ReleaseExportSupervisorState& state, bool poisoned) -> const char* {
    if (poisoned) return "release_export_supervisor_poisoned";
    if (state.app_exiting) return "release_export_app_exiting";
    if (state.active_exports == std::numeric_limits<std::uint64_t>::max()) {
      return "release_export_supervisor_overflow";
    }
    ++state.active_exports;
    return nullptr;
  });
  if (refusal != nullptr) return common::fail(refusal);
  return ActiveReleaseExport(std::move(supervisor), std::move(token));
}

namespace {

// The shared part of both checks; `token` is null for the probe that ignores a user's stop.
Result<void> check_stop(ReleaseExportSupervisor& supervisor, const ReleaseExportStopToken* token) {
  auto answer = supervisor.locked([token](ReleaseExportSupervisorState& state, bool poisoned) -> const char* {
    if (poisoned) return "release_export_supervisor_poisoned";
    if (state.app_exiting) return "release_export_cancelled_for_app_exit";
    if (token != nullptr && token->stop_requested.load() && !token->commit_started.load()) {
      return "release_export_stopped";
    }
    return nullptr;
  });
  if (answer != nullptr) return common::fail(answer);
  return common::ok();
}

}  // namespace

Result<void> check_release_export_stop(const ActiveReleaseExport& active) {
  return check_stop(active.supervisor(), &active.token());
}

Result<void> release_export_cancel_probe(ReleaseExportSupervisor& supervisor) {
  return check_stop(supervisor, nullptr);
}

void begin_release_export_app_exit(ReleaseExportSupervisor& supervisor) {
  supervisor.locked([](ReleaseExportSupervisorState& state, bool) { state.app_exiting = true; },
                    /*notify=*/true);
}

bool is_release_export_stop_error(std::string_view text) {
  return text == "release_export_stopped" || text == "release_export_cancelled_for_app_exit";
}

}  // namespace quillory::export_pipeline
