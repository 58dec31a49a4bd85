#pragma once
// Following a coordinator's standard output to its end. Each pass takes what the stdout reader
// queued, hands every line to the turn's envelope reading and the events to the turn's
// consumers, pushes the streamed reply (at most four times a second), then looks whether the
// child has ended. An ended child is settled: its job proven empty, its last lines read, its
// standard error collected and the turn's response built. A cancel, a reader error, a stream
// fault left standing for 2 s or the deadline ends the child instead.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "director/coordinator_stream.h"
#include "director/turn_output_state.h"
#include "director/turn_preparation.h"

namespace quillory::director {

struct DirectorChild;

inline constexpr std::chrono::milliseconds kOutputPoll{25};
inline constexpr std::chrono::milliseconds kStreamedTextInterval{250};
inline constexpr std::chrono::seconds kStreamFaultGrace{2};
inline constexpr std::size_t kOutputBatch = 4096;

// What the coordinator answered: its result text or a failure code, with its whole standard
// error and its exit code.
struct CoordinatorResponseOutcome {
  common::Result<std::string> response;
  std::string stderr_bytes;
  std::uint32_t exit_code = 0;
};

// How the child is ended, proven and let go; the turn body passes the lifecycle's forms.
struct CoordinatorChildSteps {
  // Ends the child early; absent: `settle_stopped_coordinator`.
  std::function<common::Result<void>()> end_child;
  // After its exit, proves nothing of its job is left; absent: `prove_coordinator_job_cleanup`.
  std::function<common::Result<void>()> prove_cleanup;
  // Drops the child from the registries.
  std::function<void()> forget;
  // Reaps what the operation's process journal still lists; absent without a journal.
  std::function<common::Result<void>()> reap_operation;
};

struct CoordinatorOutputFollow {
  DirectorChild* child = nullptr;
  std::chrono::steady_clock::time_point deadline;
  SharedOperationControl control;  // the cancel flag; none: nothing to watch
  std::string chat_id;
  std::string operation_id;
  TurnOutputState* output = nullptr;  // the turn's consumers; none: events are dropped
  std::filesystem::path state_database;
  std::filesystem::path support_folder;  // holds the live state files
  bool live_state = true;                // false: the child ended before it had its request
  CoordinatorChildSteps steps;
};

// Starts the child's two output readers, right after its spawn and before the request is
// written: the line reader of standard output with a fresh stop flag, and the collector of the
// whole standard error. Each pipe can be taken once: "local_director_stdout_missing" /
// "local_director_stderr_missing" when it is not there.
[[nodiscard]] common::Result<void> start_coordinator_output_readers(DirectorChild& child);

[[nodiscard]] common::Result<CoordinatorResponseOutcome> read_coordinator_output(const CoordinatorOutputFollow& follow);

// The pushes of one turn's streamed reply to the interface: a text is due when it differs
// from the one pushed last and the last push is at least 250 ms ago (or there was none).
class StreamedTextPacer {
 public:
  // True when `text` is due at `now`; it then counts as pushed.
  bool take(std::string_view text, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::string pushed_;
};

// Hands the whole streamed reply to the interface as "desktop:turn_streamed" when the set-up
// installed the sink; nothing otherwise. A failed send is dropped.
void push_streamed_text(std::string_view text);

}  // namespace quillory::director
