#include "director/ui_stall_watch.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/clock.h"

namespace quillory::director {

namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kNeverAnswered = std::numeric_limits<std::uint64_t>::max();

std::uint64_t whole_ms(std::chrono::steady_clock::duration duration) {
  const auto ms = std::chrono::duration_cast<milliseconds>(duration).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

milliseconds as_ms(std::uint64_t ms) { return milliseconds(static_cast<milliseconds::rep>(ms)); }

}  // namespace

void run_ui_stall_watch(const PostToUiThread& post_to_ui_thread, const ReadUiWork& read_work,
                        std::chrono::nanoseconds poll_interval, std::chrono::nanoseconds quiet_threshold,
                        const std::function<bool()>& keep_running, const ReportUiStall& report) {
  platform::Clock& clock = platform::clock();
  const auto start = clock.now();
  // Written by the posted tasks on the interface thread, read here: one whole 64-bit value.
  auto answered = std::make_shared<std::atomic<std::uint64_t>>(kNeverAnswered);
  auto last_post = start;
  std::uint64_t grace_base = 0;
  const std::uint64_t threshold_ms = whole_ms(quiet_threshold);
  bool stalled = false;
  std::uint64_t answer_at_stall = 0;

  while (keep_running()) {
    post_to_ui_thread([answered, start] { answered->store(whole_ms(platform::clock().now() - start)); });
    clock.sleep_for(poll_interval);

    const auto now = clock.now();
    const std::uint64_t elapsed = whole_ms(now - start);
    const bool late = now - last_post > quiet_threshold;
    last_post = now;
    // The watch itself was held up (the machine slept): quiet time counts from now.
    if (late) grace_base = elapsed;

    const std::uint64_t answer = answered->load();
    if (answer == kNeverAnswered) continue;
    if (stalled) {
      if (answer <= answer_at_stall) continue;
      report(runtime::UiAnswering{as_ms(answer - answer_at_stall)});
    } else {
      const std::uint64_t quiet = saturating_sub(elapsed, std::max(answer, grace_base));
      if (quiet < threshold_ms) continue;
      runtime::UiStalled stall;
      if (std::optional<common::UiWorkReading> work = read_work()) {
        stall.command = std::move(work->label);
        stall.command_elapsed = std::chrono::duration_cast<milliseconds>(work->running);
      }
      stall.quiet = as_ms(saturating_sub(elapsed, answer));
      report(stall);
    }
    stalled = !stalled;
    answer_at_stall = answer;
  }
}

}  // namespace quillory::director
