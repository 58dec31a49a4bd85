#include "director/coordinator_pipes.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/file_ops.h"

namespace quillory::director {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::size_t kLongestRead = kCoordinatorLongestLine + 1;  // line feed included

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Hands out the stream's bytes up to and including the next line feed, never more than the
// longest read, through one 8 KiB buffer.
class LineCutter {
 public:
  explicit LineCutter(int fd) : fd_(fd) {}

  enum class Step { line, end, failed };

  // Fills `line` (cleared first) with the next piece; `end` when nothing was left to read.
  Step next(std::string& line, std::string& error) {
    line.clear();
    for (;;) {
      if (start_ == filled_) {
        auto read = platform::read_some(fd_, std::as_writable_bytes(std::span<char>(buffer_, sizeof buffer_)));
        if (!read) {
          error = read.error().text();
          return Step::failed;
        }
        if (*read == 0) return line.empty() ? Step::end : Step::line;
        start_ = 0;
        filled_ = *read;
      }
      const std::size_t room = kLongestRead - line.size();
      const std::size_t window = std::min(room, filled_ - start_);
      const char* from = buffer_ + start_;
      const auto* feed = static_cast<const char*>(std::memchr(from, '\n', window));
      const std::size_t taken = feed != nullptr ? static_cast<std::size_t>(feed - from) + 1 : window;
      line.append(from, taken);
      start_ += taken;
      if (feed != nullptr || line.size() == kLongestRead) return Step::line;
    }
  }

 private:
  int fd_;
  char buffer_[kCoordinatorReadBuffer];
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
};

void read_from(int fd, TimePoint started, const std::atomic<bool>& stop_forwarding,
               common::StreamSender<CoordinatorOutputItem>& lines) {
  LineCutter cutter(fd);
  std::string piece;
  std::string error;
  std::uint64_t total = 0;
  bool draining = false;
  for (;;) {
    const LineCutter::Step step = cutter.next(piece, error);
    if (step == LineCutter::Step::failed) {
      lines.send(common::fail("local_director_stdout_read_failed:" + error));
      return;
    }
    if (step == LineCutter::Step::end) return;
    total = saturating_add(total, piece.size());
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(platform::clock().now() - started).count();
    const std::uint64_t budget = coordinator_output_budget(elapsed);
    if (total > budget) {
      lines.send(common::fail("local_director_stdout_output_oversize:" + std::to_string(total) + ">" +
                              std::to_string(budget)));
      return;
    }
    if (draining || stop_forwarding.load(std::memory_order_relaxed)) continue;
    if (piece.back() == '\n') {
      piece.pop_back();
      if (!lines.send(CoordinatorLineItem{CoordinatorLineForm::complete, std::move(piece)})) return;
      piece = std::string();
      continue;
    }
    if (piece.size() <= kCoordinatorLongestLine) {
      lines.send(CoordinatorLineItem{CoordinatorLineForm::unterminated, {}});
      return;
    }
    if (!lines.send(CoordinatorLineItem{CoordinatorLineForm::oversize, {}})) return;
    draining = true;
  }
}

}  // namespace

std::uint64_t coordinator_output_budget(std::int64_t elapsed_seconds) {
  const auto steps = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed_seconds, 0) / kCoordinatorBudgetStepSeconds);
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / kCoordinatorOutputBudget;
  return steps >= most ? std::numeric_limits<std::uint64_t>::max() : kCoordinatorOutputBudget * (steps + 1);
}

common::Result<StartedStdinWriter> write_coordinator_request(platform::UniqueFd stdin_pipe,
                                                             runtime::SecretBytes request) {
  auto [sender, receiver] = common::make_oneshot<common::Result<void>>();
  auto thread = PipeThread::start(
      "quillory-coordinator-stdin",
      [pipe = std::move(stdin_pipe), request = std::move(request), sender = std::move(sender)]() mutable {
        const std::string_view bytes = request.view();
        auto written = platform::write_all(pipe.get(), std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
        sender.send(written ? common::Result<void>{}
                            : common::fail("local_director_write_failed:" + written.error().text()));
        request.wipe();
        pipe.reset();
        return true;
      });
  if (!thread) return std::unexpected(thread.error());
  return StartedStdinWriter{std::move(receiver), std::move(*thread)};
}

void read_coordinator_stdout(int fd, const std::atomic<bool>& stop_forwarding,
                             common::StreamSender<CoordinatorOutputItem>& lines) {
  read_from(fd, platform::clock().now(), stop_forwarding, lines);
}

common::Result<StartedStdoutReader> start_coordinator_stdout_reader(
    platform::UniqueFd stdout_pipe, std::shared_ptr<const std::atomic<bool>> stop_forwarding) {
  // Unbounded: a send never waits for the turn; the output budget bounds what can pile up.
  auto [sender, receiver] =
      common::make_stream_channel<CoordinatorOutputItem>(std::numeric_limits<std::size_t>::max());
  // Taken here, before the thread's first read, so the budget's half hours count from the start.
  const TimePoint started = platform::clock().now();
  auto thread = PipeThread::start("quillory-coordinator-stdout", [pipe = std::move(stdout_pipe), started,
                                                                  stop = std::move(stop_forwarding),
                                                                  sender = std::move(sender)]() mutable {
    read_from(pipe.get(), started, *stop, sender);
    pipe.reset();
    sender.close();
    return true;
  });
  if (!thread) return std::unexpected(thread.error());
  return StartedStdoutReader{std::move(receiver), std::move(*thread)};
}

}  // namespace quillory::director
