#pragma once
// Handing the one turn request to a running coordinator. The bytes go to the child's standard
// input on a writer thread of their own, so a coordinator that never reads cannot block the
// turn; the turn's thread only waits, watching the child, the turn's stop flag and a deadline.
// A failed hand-off ends with a one-line account of the coordinator (its exit, a cause read
// from its standard error and that output's first line), so a coordinator that crashed at
// start reads differently from one that hangs. The request carries the provider token: its
// bytes are wiped on every path and never written anywhere else.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "director/coordinator_pipes.h"
#include "director/turn_preparation.h"
#include "runtime/secret_bytes.h"

namespace quillory::director {

struct DirectorChild;

inline constexpr std::chrono::seconds kRequestHandOffDeadline{60};

// Starts the writer thread; the default is the coordinator's own stdin writer. Tests pass one
// that fails to start.
using RequestWriterStart =
    std::function<common::Result<StartedStdinWriter>(platform::UniqueFd, runtime::SecretBytes)>;

// Hands `request` to the child and waits until it has been taken. `control` is the turn's stop
// control (none: no stop to watch). A writer thread that cannot start fails this turn with
// "local_director_write_failed:<error>" and the coordinator's account; nothing else is touched.
[[nodiscard]] common::Result<void> write_coordinator_request(DirectorChild& child, runtime::SecretBytes request,
                                                             const SharedOperationControl& control,
                                                             const RequestWriterStart& start_writer = {});

// The child's end, polled without waiting under the child's lock (held by the caller); an end
// seen is recorded in the child for every later step.
struct CoordinatorExitPoll {
  std::optional<std::uint32_t> code;
  std::optional<std::string> poll_error;  // the system's text when the poll failed
};
[[nodiscard]] CoordinatorExitPoll poll_coordinator_exit(DirectorChild& child);

// One line of standard error that is the coordinator's own failure report: at most 1,048,576
// bytes, no carriage return, UTF-8, JSON, with "event" "local_desktop_director_turn_failed".
[[nodiscard]] bool coordinator_failure_event_line(std::string_view line);

// "unexpected_<name>" for the last Node error line among the last 64 lines, when the whole
// word is 1 to 128 of a-z first, then a-z, 0-9 or "_".
[[nodiscard]] std::optional<std::string> coordinator_stderr_error_cause(std::string_view stderr_bytes);

// The first min(n, 4096) bytes as lossy UTF-8, escaped as a string literal is in debug output
// (without the quotes): \\ \" \' \0 \t \r \n, and \u{hex} for other characters that do not
// print and for a combining mark at the very start.
[[nodiscard]] std::string coordinator_output_excerpt(std::string_view bytes);

}  // namespace quillory::director
