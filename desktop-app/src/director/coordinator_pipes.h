#pragma once
// The two threads that do the blocking work on a coordinator's pipes during a turn: the writer
// hands the one serialised turn request to the child's standard input and closes it; the reader
// cuts the child's standard output into lines for the turn, within a line limit and an output
// budget that grows with the time the turn has run. Both take generic descriptors, so any child
// can be served by them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/channel.h"
#include "common/result.h"
#include "director/child_pipes.h"
#include "platform/unique_fd.h"
#include "runtime/secret_bytes.h"

namespace quillory::director {

inline constexpr std::size_t kCoordinatorReadBuffer = 8 * 1024;
inline constexpr std::size_t kCoordinatorLongestLine = 1024 * 1024;       // bytes before the line feed
inline constexpr std::uint64_t kCoordinatorOutputBudget = 8 * 1024 * 1024;  // per started half hour
inline constexpr std::int64_t kCoordinatorBudgetStepSeconds = 1800;

// The output budget after `elapsed_seconds` whole seconds: 8 MiB for every started half hour.
[[nodiscard]] std::uint64_t coordinator_output_budget(std::int64_t elapsed_seconds);

struct StartedStdinWriter {
  common::OneshotReceiver<common::Result<void>> outcome;
  PipeThread thread;
};

// Writes `request` to `stdin_pipe` on a thread of its own, sends the outcome (success or
// "local_director_write_failed:" + the system text; a child that already exited gives the
// broken-pipe text, since the program ignores SIGPIPE), wipes the request's whole buffer and
// then closes the pipe, which tells the child its input is complete.
[[nodiscard]] common::Result<StartedStdinWriter> write_coordinator_request(platform::UniqueFd stdin_pipe,
                                                                           runtime::SecretBytes request);

using CoordinatorOutputItem = common::Result<CoordinatorLineItem>;

struct StartedStdoutReader {
  common::StreamReceiver<CoordinatorOutputItem> lines;
  PipeThread thread;
};

// Reads `stdout_pipe` on a thread of its own and sends, in order: every complete line without
// its line feed (a carriage return before it is kept); the oversize form (no bytes) for a line
// that reached 1,048,577 bytes without a line feed, after which the rest of the output is read
// and dropped; the unterminated form (no bytes) when the output ends inside a line. At most one
// error ends the messages: "local_director_stdout_read_failed:" + the system text, or
// "local_director_stdout_output_oversize:" + total + ">" + budget. While `stop_forwarding` is
// set, lines are read, counted and dropped. The reader stops at the end of the output, after
// an error or when the receiver is gone, and then closes the pipe and its side of the channel.
// The budget's start is read from the program clock before the first read.
[[nodiscard]] common::Result<StartedStdoutReader> start_coordinator_stdout_reader(
    platform::UniqueFd stdout_pipe, std::shared_ptr<const std::atomic<bool>> stop_forwarding);

// The reader's loop on the calling thread (the thread body above), for the benchmark.
void read_coordinator_stdout(int fd, const std::atomic<bool>& stop_forwarding,
                             common::StreamSender<CoordinatorOutputItem>& lines);

}  // namespace quillory::director
