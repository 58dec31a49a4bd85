#pragma once
// The coordinator children and query helpers of the director lifecycle, and the drain that
// every close runs: children are registered under their process id with the chat they run
// for, ended through their pidfd and their process group (never a bare process id), and
// forgotten before they are reaped, so a process id in the maps never names a process that
// merely reused the number. What cannot be ended at exit moves to the process-wide
// `DirectorRegistry`.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "director/child_pipes.h"
#include "director/failure_text_summary.h"
#include "platform/child_process.h"
#include "platform/unique_fd.h"
#include "runtime/process_identity.h"

namespace quillory::director {

class DirectorLifecycle;

// A started coordinator child, shared by the lifecycle's `children` map, the turn body that
// spawned it and its pipe threads; destroyed when the last holder lets go (a child still
// running then ends with its group). One lock guards it.
struct DirectorChild {
  std::mutex mutex;
  // The process: pidfd, process group and the parent's pipe ends not yet taken by the turn
  // body's pipe threads.
  // Shared with the operation journal's reaper, which reads the same process as the job.
  std::shared_ptr<platform::ChildProcess> process;
  // A further descriptor that came with the spawn, kept as long as the child.
  platform::UniqueFd further_handle;
  // Absent when it could not be captured.
  std::optional<runtime::NativeProcessIdentity> identity;
  // The pipe threads the turn body started, with their channels.
  StdoutSlot stdout_slot;
  bool stdout_done = false;  // the stdout reader disconnected or reported an error
  StdinSlot stdin_slot;
  std::vector<PipeReader> pipe_readers;  // the other output pipes
  // Set once the turn stops following the output: the stdout reader then reads and drops the
  // rest, so the child never blocks on a full pipe. Only ever set.
  std::shared_ptr<std::atomic<bool>> stdout_stop = std::make_shared<std::atomic<bool>>(false);
  // What the child's standard error said, as read when the request could not be handed over.
  std::optional<CoordinatorFailureSummary> cached_report;
  // The coordinator's own end once seen: recorded once, never cleared. A child that the job's
  // clean-up killed reads 1, one ended by another signal 128 + the signal.
  std::optional<std::uint32_t> exit_code;
  bool failure_reported = false;  // its failure event was recorded
};
using SharedDirectorChild = std::shared_ptr<DirectorChild>;
// The record of a running coordinator child.
using CoordinatorChild = DirectorChild;
using SharedCoordinatorChild = SharedDirectorChild;

// A query helper: a bare spawned process (with whatever pipe ends it still holds), no identity.
struct QueryHelper {
  platform::ChildProcess process;
};

// The child record of a spawned process; its native identity is kept when it can be captured.
[[nodiscard]] SharedDirectorChild build_director_child(platform::ChildProcess process,
                                                       platform::UniqueFd further_handle = {});

struct RegisteredChild {
  std::uint32_t pid = 0;
  SharedDirectorChild child;
};
// Registers a child right after its spawn under its process id with its chat. A child whose
// epoch has ended (or a lifecycle no longer open) is ended at once: "local_director_cancelled",
// or "local_director_cleanup_unproven" when it could not be ended.
[[nodiscard]] common::Result<RegisteredChild> register_director_child(DirectorLifecycle& lifecycle,
                                                                      platform::ChildProcess process,
                                                                      std::uint64_t epoch, std::string_view chat_id,
                                                                      platform::UniqueFd further_handle = {});

// Ends the child registered under `pid`: its whole group is killed through its pidfd and its
// end is awaited on the clock seam (up to 5 seconds), without reaping it; then its stdin
// writer, stdout reader and other pipe readers are joined. The caller forgets the child only
// on success. Codes: "local_director_windows_job_authority_missing" (no
// process), "local_director_windows_job_authority_changed" (another pid), and
// "local_director_windows_job_cleanup_failed:" / "local_director_windows_job_cleanup_unproven:"
// with the detail; a pipe join's failure while its slot stays open (or its readers are kept).
[[nodiscard]] common::Result<void> end_director_child(std::uint32_t pid, DirectorChild& child);

// Ends and forgets the child registered under `pid` (nothing when none is); on failure the
// child stays registered and the error is returned.
[[nodiscard]] common::Result<void> reap_director_child(DirectorLifecycle& lifecycle, std::uint32_t pid);
void forget_director_child(DirectorLifecycle& lifecycle, std::uint32_t pid);

// Reaps every child (ascending process id) and every query helper; the failures joined with
// ";", or nothing.
[[nodiscard]] std::optional<std::string> reap_director_children(DirectorLifecycle& lifecycle);

// Waits (30 seconds in all) for spawns, turns and lease sections to end and reaps every child
// and helper. "local_director_lifecycle_drain_timed_out" or
// "local_director_lifecycle_cleanup_failed".
[[nodiscard]] common::Result<void> drain_director_lifecycle(DirectorLifecycle& lifecycle);

// Moves every child and helper of the lifecycle into the `DirectorRegistry`.
void take_director_child_records(DirectorLifecycle& lifecycle);

[[nodiscard]] bool lifecycle_has_no_children(DirectorLifecycle& lifecycle);

// The process-wide holder of children and helpers whose clean-up is still owed at exit.
struct DirectorRegistry {
  std::mutex mutex;
  std::map<std::uint32_t, SharedDirectorChild> children;
  std::vector<QueryHelper> query_helpers;
};
[[nodiscard]] DirectorRegistry& director_registry();
// True when the registry holds neither a child nor a helper: the exit path's proof that nothing
// it took over is still owed.
[[nodiscard]] bool director_child_records_empty();

// Finishes every child of the registry, reaps its helpers, and puts back what could not be
// cleaned up; the failures joined with ";".
[[nodiscard]] common::Result<void> drain_director_registry();

// At exit: reaps the lifecycle's children and helpers; what cannot be ended is moved to the
// registry and drained once more. Failures are written to the error stream.
void prove_director_exit_cleanup(DirectorLifecycle& lifecycle);

}  // namespace quillory::director
