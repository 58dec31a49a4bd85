#pragma once
// The one clock and sleeper of the program. Every wait, deadline and retry schedule reads
// time through clock(), so tests can swap in a FakeClock and run long schedules instantly.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace quillory::platform {

class Clock {
 public:
  virtual ~Clock();
  // Monotonic time for deadlines and intervals.
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Wall-clock time for timestamps that are written down.
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Wall-clock time as the file system stamps files: its ticks may lag wall_now() a little, so
  // a moment read here is never later than the time of a file written just after it.
  virtual std::chrono::system_clock::time_point coarse_wall_now() { return wall_now(); }
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // With `lock` held on the mutex `cv` belongs to: waits until ready() holds or `timeout`
  // passes, and returns ready().
  virtual bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::nanoseconds timeout, const std::function<bool()>& ready) = 0;
};

// The process-wide clock: the real one unless a test has installed an override.
Clock& clock();

// Tests only: makes clock() return `replacement` until destroyed, then restores the previous
// clock. Overrides nest; destroy them in reverse order.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& replacement);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

// Tests only: time moves only when told. sleep_for advances both clocks at once and records
// the sleep; a wait whose condition does not already hold times out at once, advancing time
// by the whole timeout (a timeout past the end of time waits for the condition for real).
// Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  // Starts at 2026-01-01T00:00:00Z on the wall clock.
  FakeClock();
  explicit FakeClock(std::chrono::system_clock::time_point wall_start);

  std::chrono::steady_clock::time_point now() override;
  std::chrono::system_clock::time_point wall_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override;

  // Moves both clocks forward without recording a sleep (negative durations count as zero;
  // past the end of time, both clocks stop at their maximum).
  void advance(std::chrono::nanoseconds duration);
  // Sets the wall clock only (a user changing the system time); monotonic time is untouched.
  void set_wall_now(std::chrono::system_clock::time_point wall);
  // Every sleep_for so far, in order, in whole milliseconds (rounded down).
  std::vector<std::chrono::milliseconds> sleeps() const;
  // The sum of every sleep_for so far.
  std::chrono::nanoseconds total_slept() const;

 private:
  bool fits_locked(std::chrono::nanoseconds duration) const;
  void advance_locked(std::chrono::nanoseconds duration);

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point steady_;
  std::chrono::system_clock::time_point wall_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace quillory::platform
