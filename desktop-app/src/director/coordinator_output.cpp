#include "director/coordinator_output.h"

#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "director/assistant_text.h"
#include "director/coordinator_child.h"
#include "director/coordinator_handoff.h"
#include "director/coordinator_pipes.h"
#include "director/coordinator_report.h"
#include "director/director_children.h"
#include "director/startup_hooks.h"
#include "director/turn_output_events.h"
#include "platform/clock.h"
#include "runtime/child_streams.h"
#include "turn_records/live_state.h"

namespace quillory::director {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The whole reply streamed so far: its messages in order, a blank line between two.
std::string streamed_text(const TurnOutputState& output) {
  std::string text;
  for (const auto& segment : output.text_segments) {
    if (segment.text.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += segment.text;
  }
  return text;
}

void apply_event(TurnOutputState& output, const CoordinatorEnvelopeEvent& event) {
  apply_turn_output_event(output, event);
}

class OutputFollower {
 public:
  explicit OutputFollower(const CoordinatorOutputFollow& follow)
      : follow_(follow),
        child_(*follow.child),
        pid_(follow.child->process ? follow.child->process->pid() : 0),
        reader_(follow.chat_id, follow.operation_id) {}

  common::Result<CoordinatorResponseOutcome> run() {
    common::Result<CoordinatorResponseOutcome> result = follow();
    if (!follow_.steps.reap_operation) return result;
    auto reaped = follow_.steps.reap_operation();
    if (reaped) return result;
    if (!result) return common::fail(result.error().text() + ":" + reaped.error().text());
    return std::unexpected(reaped.error());
  }

 private:
  common::Result<CoordinatorResponseOutcome> follow() {
    std::optional<TimePoint> fault_noted;
    for (;;) {
      if (follow_.control && follow_.control->stop.load()) return end_with("local_director_cancelled");
      std::vector<CoordinatorLineItem> batch;
      std::optional<std::string> pending;
      {
        std::lock_guard lock(child_.mutex);
        if (!child_.stdout_slot.closed && !child_.stdout_done) {
          while (batch.size() < kOutputBatch) {
            auto item = child_.stdout_slot.lines.receive_for(std::chrono::nanoseconds(0));
            if (!item) {
              if (item.error() == common::ReceiveError::sender_gone) child_.stdout_done = true;
              break;
            }
            if (!*item) {
              child_.stdout_done = true;
              pending = (*item).error().text();
              break;
            }
            batch.push_back(std::move(**item));
          }
        }
        if (reader_.refusal) child_.stdout_stop->store(true);
      }
      for (const auto& line : batch) hand_on(line);
      if (pending) return end_with(*pending);
      if (follow_.output != nullptr) {
        if (auto streamed = stream_text(); !streamed) return end_with(streamed.error().text());
      }
      {
        std::unique_lock lock(child_.mutex);
        const CoordinatorExitPoll seen = poll_coordinator_exit(child_);
        lock.unlock();
        if (seen.poll_error) return end_with("local_director_wait_failed:" + *seen.poll_error);
        if (seen.code) break;
      }
      const TimePoint now = platform::clock().now();
      if (reader_.refusal) {
        if (!fault_noted) {
          fault_noted = now;
        } else if (now - *fault_noted >= kStreamFaultGrace) {
          return end_with(*reader_.refusal + ";diagnostic=stream_line_invalid;phase=streaming");
        }
      }
      if (now >= follow_.deadline) return end_with("local_director_coordinator_timeout");
      platform::clock().sleep_for(kOutputPoll);
    }
    return settle();
  }

  void hand_on(const CoordinatorLineItem& line) {
    CoordinatorEnvelopeEvent event = dispatch_coordinator_envelope(reader_, CoordinatorLine{line.form, line.bytes});
    if (follow_.output != nullptr && !std::holds_alternative<std::monostate>(event)) {
      apply_turn_output_event(*follow_.output, event);
    }
  }

  // Writes the reply into the chat and pushes it to the interface, each at most every 250 ms.
  common::Result<void> stream_text() {
    TurnOutputState& output = *follow_.output;
    const TimePoint now = platform::clock().now();
    if (!output.last_text_write || now - *output.last_text_write >= kStreamedTextInterval) {
      if (auto applied = apply_assistant_text(output, now); !applied) return applied;
    }
    if (const std::string text = streamed_text(output); pacer_.take(text, now)) push_streamed_text(text);
    return {};
  }

  common::Result<CoordinatorResponseOutcome> end_with(std::string error) {
    auto ended = follow_.steps.end_child ? follow_.steps.end_child() : settle_stopped_coordinator(pid_, child_);
    if (!ended) return common::fail(error + ":" + ended.error().text());
    return common::fail(std::move(error));
  }

  void forget() {
    if (follow_.steps.forget) follow_.steps.forget();
  }

  common::Result<CoordinatorResponseOutcome> settle() {
    auto proven = follow_.steps.prove_cleanup ? follow_.steps.prove_cleanup() : prove_coordinator_job_cleanup(pid_, child_);
    if (!proven) return std::unexpected(proven.error());
    auto joined = join_child_pipe_readers(child_, reader_, follow_.output, apply_event);
    common::Result<void> applied;
    if (follow_.output != nullptr) applied = apply_assistant_text(*follow_.output, platform::clock().now());
    common::Result<std::vector<std::string>> drained;
    std::uint32_t exit_code = 0;
    bool readers_left = false;
    {
      std::lock_guard lock(child_.mutex);
      drained = drain_child_pipe(child_.pipe_readers, kPipeDrainAfterExit);
      exit_code = child_.exit_code.value_or(0);
      readers_left = !child_.pipe_readers.empty();
    }
    if (!joined) {
      forget();
      return std::unexpected(joined.error());
    }
    if (!applied) {
      forget();
      return std::unexpected(applied.error());
    }
    if (!drained) {
      if (!readers_left) forget();
      return std::unexpected(drained.error());
    }
    forget();
    CoordinatorResponseOutcome outcome{finish_coordinator_envelopes(reader_),
                                       drained->empty() ? std::string() : std::move(drained->front()), exit_code};
    report_coordinator_failure(child_, &outcome, phase(), follow_.operation_id, follow_.state_database);
    return outcome;
  }

  std::string phase() const {
    if (!follow_.live_state) return "starting";
    auto live = turn_records::read_turn_live_state_file(follow_.support_folder.string(), follow_.operation_id);
    return live && live->settled ? "settled" : "running";
  }

  const CoordinatorOutputFollow& follow_;
  DirectorChild& child_;
  std::uint32_t pid_;
  CoordinatorEnvelopeStream reader_;
  StreamedTextPacer pacer_;
};

}  // namespace

common::Result<void> start_coordinator_output_readers(DirectorChild& child) {
  std::lock_guard lock(child.mutex);
  platform::UniqueFd output = child.process ? child.process->take_output() : platform::UniqueFd();
  if (!output) return common::fail("local_director_stdout_missing");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto reader = start_coordinator_stdout_reader(std::move(output), stop);
  if (!reader) return std::unexpected(reader.error());
  child.stdout_stop = std::move(stop);
  child.stdout_slot.lines = std::move(reader->lines);
  child.stdout_slot.thread.emplace(std::move(reader->thread));
  child.stdout_slot.closed = false;
  child.stdout_done = false;

  platform::UniqueFd error_output = child.process->take_error_output();
  if (!error_output) return common::fail("local_director_stderr_missing");
  auto [sender, receiver] = common::make_oneshot<common::Result<std::string>>();
  if (auto started = runtime::spawn_bounded_reader(std::move(error_output), runtime::coordinator_stream_spec("stderr"),
                                                   std::move(sender));
      !started) {
    return std::unexpected(started.error());
  }
  child.pipe_readers.push_back(PipeReader{std::move(receiver), std::nullopt});
  return {};
}

common::Result<CoordinatorResponseOutcome> read_coordinator_output(const CoordinatorOutputFollow& follow) {
  if (follow.child == nullptr) return common::fail("local_director_wait_failed:child_missing");
  return OutputFollower(follow).run();
}

bool StreamedTextPacer::take(std::string_view text, std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < kStreamedTextInterval) return false;
  if (text == pushed_) return false;
  pushed_ = std::string(text);
  last_ = now;
  return true;
}

void push_streamed_text(std::string_view text) {
  auto app = turn_streamed_sink();
  if (!app) return;
  (void)app->emit("desktop:turn_streamed", nlohmann::json(std::string(text)));
}

}  // namespace quillory::director
