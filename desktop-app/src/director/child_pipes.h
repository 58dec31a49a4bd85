#pragma once
// The pipes of a coordinator child. Each pipe is served by a thread of its own that the turn
// body starts: a writer that puts the turn request on the child's standard input, a reader that
// splits standard output into lines, and readers of the other output pipes (standard error).
// Each hands its outcome back over a channel. The joins here bring those threads to an end
// after the child has ended, within fixed limits, deliver what they still hold, and turn every
// way in which they fail to end into a code. A thread that cannot be ended is kept (its slot
// stays open or its reader stays listed), so the exit drain can try again.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/joined_worker.h"
#include "common/result.h"
#include "director/coordinator_stream.h"
#include "director/turn_output_state.h"

namespace quillory::director {

struct DirectorChild;

// The handle of a pipe thread; its value means nothing, only that it ended without panicking.
using PipeThread = common::JoinedWorker<bool>;

// One coordinator output line as the stdout reader delivers it.
struct CoordinatorLineItem {
  CoordinatorLineForm form = CoordinatorLineForm::complete;
  std::string bytes;  // without its line feed
};

// One output-pipe reader: the one message it sends (the text it collected, or an error text)
// and its thread.
struct PipeReader {
  common::OneshotReceiver<common::Result<std::string>> channel;
  std::optional<PipeThread> thread;
};

// The stdout reader: one line at a time (or an error text), its thread, and whether the slot
// was emptied. A slot starts closed: there is nothing to join until the turn body puts a
// reader into it and opens it.
struct StdoutSlot {
  common::StreamReceiver<common::Result<CoordinatorLineItem>> lines;
  std::optional<PipeThread> thread;  // absent: counts as finished
  bool closed = true;
};

// The stdin writer: its one outcome, its thread, and whether the slot was emptied. Starts
// closed like the stdout slot.
struct StdinSlot {
  common::OneshotReceiver<common::Result<void>> outcome;
  std::optional<PipeThread> thread;
  bool closed = true;
};

// Applies one event of the coordinator's output to the chat, as during the turn (tool records,
// asks, streamed text, stalls, limits, threads and launch facts).
using TurnEventApplier = std::function<void(TurnOutputState&, const CoordinatorEnvelopeEvent&)>;

// The limits the turn body passes to `drain_child_pipe`.
inline constexpr std::chrono::milliseconds kPipeDrainAfterExit{2000};
inline constexpr std::chrono::milliseconds kPipeDrainBeforeRequest{500};

// Collects the text of every reader in list order, all within `limit`. Only readers that could
// not be ended stay in `readers`. Any failure gives the failures joined with ";" and drops the
// texts. The caller holds the child's lock.
[[nodiscard]] common::Result<std::vector<std::string>> drain_child_pipe(std::vector<PipeReader>& readers,
                                                                       std::chrono::nanoseconds limit);

// Collects the writer's outcome and joins its thread (2 s each); a closed slot is success.
// Takes the child's lock itself.
[[nodiscard]] common::Result<void> join_stdin_writer(DirectorChild& child);

// Delivers the stdout lines still queued to `reader` in order, the events to `apply` with
// `output` when it is given (without it the lines are only consumed), then joins the stdout
// reader; 2 s in all. The child's lock is let go while an event is applied.
[[nodiscard]] common::Result<void> join_child_pipe_readers(DirectorChild& child, CoordinatorEnvelopeStream& reader,
                                                           TurnOutputState* output, const TurnEventApplier& apply);

}  // namespace quillory::director
