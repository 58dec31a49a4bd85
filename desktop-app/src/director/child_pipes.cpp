#include "director/child_pipes.h"

#include <mutex>
#include <utility>
#include <variant>

#include "director/director_children.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr auto kStdinWait = std::chrono::seconds(2);
constexpr auto kStdoutWait = std::chrono::seconds(2);
constexpr auto kThreadPoll = std::chrono::milliseconds(1);

using TimePoint = std::chrono::steady_clock::time_point;

std::chrono::nanoseconds time_left(TimePoint deadline) {
  const auto left = deadline - platform::clock().now();
  return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : std::chrono::nanoseconds(0);
}

std::string reason_text(common::ReceiveError error) {
  return error == common::ReceiveError::timed_out ? "timed out waiting on channel"
                                                  : "channel is empty and sending half is closed";
}

// True once the thread has ended (a missing handle has), looking every millisecond until
// `deadline`.
bool thread_ended_by(const std::optional<PipeThread>& thread, TimePoint deadline) {
  for (;;) {
    if (!thread || thread->finished()) return true;
    if (platform::clock().now() >= deadline) return false;
    platform::clock().sleep_for(kThreadPoll);
  }
}

// Joins an ended thread and lets go of its handle; true when it ended by a panic.
bool join_ended(std::optional<PipeThread>& thread) {
  if (!thread) return false;
  (void)thread->join();
  const bool panicked = thread->panicked();
  thread.reset();
  return panicked;
}

std::string join_texts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += ';';
    joined += text;
  }
  return joined;
}

}  // namespace

common::Result<std::vector<std::string>> drain_child_pipe(std::vector<PipeReader>& readers,
                                                         std::chrono::nanoseconds limit) {
  const TimePoint deadline = platform::clock().now() + limit;
  std::vector<PipeReader> taken = std::exchange(readers, {});
  std::vector<PipeReader> kept;
  std::vector<std::string> results;
  std::vector<std::string> errors;
  for (PipeReader& reader : taken) {
    auto received = reader.channel.receive_for(time_left(deadline));
    if (!received) {
      // Its thread is not waited for: the time is left for the readers after it.
      errors.push_back("local_director_pipe_drain_failed:" + reason_text(received.error()));
      kept.push_back(std::move(reader));
      continue;
    }
    if (*received) {
      results.push_back(std::move(**received));
    } else {
      errors.push_back(received->error().text());
    }
    if (!thread_ended_by(reader.thread, deadline)) {
      errors.emplace_back("local_director_pipe_reader_unfinished");
      kept.push_back(std::move(reader));
      continue;
    }
    if (join_ended(reader.thread)) errors.emplace_back("local_director_pipe_reader_panicked");
  }
  readers = std::move(kept);
  if (errors.empty()) return results;
  return std::unexpected(common::ErrorText(join_texts(errors)));
}

common::Result<void> join_stdin_writer(DirectorChild& child) {
  std::lock_guard guard(child.mutex);
  StdinSlot& slot = child.stdin_slot;
  if (slot.closed) return {};
  auto outcome = slot.outcome.receive_for(kStdinWait);
  if (!outcome) return common::fail("local_director_write_timed_out", reason_text(outcome.error()));
  if (!thread_ended_by(slot.thread, platform::clock().now() + kStdinWait)) {
    return common::fail("local_director_stdin_writer_unfinished");
  }
  if (join_ended(slot.thread)) return common::fail("local_director_stdin_writer_panicked");
  slot.outcome = {};
  slot.closed = true;
  return std::move(*outcome);
}

common::Result<void> join_child_pipe_readers(DirectorChild& child, CoordinatorEnvelopeStream& reader,
                                             TurnOutputState* output, const TurnEventApplier& apply) {
  const TimePoint deadline = platform::clock().now() + kStdoutWait;
  for (;;) {
    std::unique_lock lock(child.mutex);
    if (child.stdout_slot.closed) return {};
    if (child.stdout_done) break;
    auto item = child.stdout_slot.lines.receive_for(time_left(deadline));
    if (!item) {
      if (item.error() == common::ReceiveError::timed_out) {
        return common::fail("local_director_pipe_drain_failed:timed out");
      }
      child.stdout_done = true;
      break;
    }
    if (!*item) {
      child.stdout_done = true;
      return std::unexpected(std::move(item->error()));
    }
    // Handlers take other locks: the child's lock is not held while an event is applied.
    lock.unlock();
    const CoordinatorLineItem& line = **item;
    CoordinatorEnvelopeEvent event = dispatch_coordinator_envelope(reader, CoordinatorLine{line.form, line.bytes});
    if (output != nullptr && apply && !std::holds_alternative<std::monostate>(event)) apply(*output, event);
  }
  for (;;) {
    {
      std::lock_guard guard(child.mutex);
      StdoutSlot& slot = child.stdout_slot;
      if (slot.closed) return {};
      if (!slot.thread || slot.thread->finished()) {
        const bool panicked = join_ended(slot.thread);
        slot.lines = {};
        slot.closed = true;
        if (panicked) return common::fail("local_director_pipe_reader_panicked");
        return {};
      }
      if (platform::clock().now() >= deadline) return common::fail("local_director_pipe_reader_unfinished");
    }
    platform::clock().sleep_for(kThreadPoll);
  }
}

}  // namespace quillory::director
