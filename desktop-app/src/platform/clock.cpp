#include "platform/clock.h"

#include <atomic>
#include <thread>

#include <time.h>

namespace quillory::platform {
namespace {

using std::chrono::nanoseconds;

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::now();
  }
  std::chrono::system_clock::time_point coarse_wall_now() override {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return std::chrono::system_clock::now();
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec)));
  }
  void sleep_for(nanoseconds duration) override {
    if (duration > nanoseconds::zero()) std::this_thread::sleep_for(duration);
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                nanoseconds timeout, const std::function<bool()>& ready) override {
    const auto start = std::chrono::steady_clock::now();
    // A timeout beyond the clock's range (nanoseconds::max() as "forever") would overflow
    // the deadline; wait without one instead.
    if (timeout >= std::chrono::steady_clock::time_point::max() - start) {
      cv.wait(lock, ready);
      return true;
    }
    return cv.wait_until(lock, start + timeout, ready);
  }
};

RealClock& real_clock() {
  static RealClock instance;
  return instance;
}

std::atomic<Clock*> g_override{nullptr};

nanoseconds non_negative(nanoseconds duration) {
  return duration < nanoseconds::zero() ? nanoseconds::zero() : duration;
}

}  // namespace

Clock::~Clock() = default;

Clock& clock() {
  Clock* replaced = g_override.load(std::memory_order_acquire);
  return replaced != nullptr ? *replaced : real_clock();
}

ScopedClockOverride::ScopedClockOverride(Clock& replacement)
    : previous_(g_override.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedClockOverride::~ScopedClockOverride() {
  g_override.store(previous_, std::memory_order_release);
}

FakeClock::FakeClock()
    : FakeClock(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) {}

FakeClock::FakeClock(std::chrono::system_clock::time_point wall_start)
    : steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
      wall_(wall_start) {}

std::chrono::steady_clock::time_point FakeClock::now() {
  std::lock_guard guard(mutex_);
  return steady_;
}

std::chrono::system_clock::time_point FakeClock::wall_now() {
  std::lock_guard guard(mutex_);
  return wall_;
}

void FakeClock::sleep_for(nanoseconds duration) {
  duration = non_negative(duration);
  std::lock_guard guard(mutex_);
  advance_locked(duration);
  sleeps_.push_back(duration);
}

bool FakeClock::wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         nanoseconds timeout, const std::function<bool()>& ready) {
  if (ready()) return true;
  bool forever = false;
  {
    std::lock_guard guard(mutex_);
    forever = !fits_locked(timeout);
  }
  if (forever) {
    // No amount of fake time ends this wait; only the condition can.
    cv.wait(lock, ready);
    return true;
  }
  advance(timeout);
  return ready();
}

bool FakeClock::fits_locked(nanoseconds duration) const {
  // A wall time before 1970 leaves more room than any duration holds (and would overflow the
  // subtraction).
  const bool wall_fits = wall_.time_since_epoch().count() < 0 ||
                         duration <= std::chrono::system_clock::time_point::max() - wall_;
  return wall_fits && duration <= std::chrono::steady_clock::time_point::max() - steady_;
}

void FakeClock::advance(nanoseconds duration) {
  std::lock_guard guard(mutex_);
  advance_locked(non_negative(duration));
}

void FakeClock::advance_locked(nanoseconds duration) {
  if (!fits_locked(duration)) {
    steady_ = std::chrono::steady_clock::time_point::max();
    wall_ = std::chrono::system_clock::time_point::max();
    return;
  }
  steady_ += duration;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

void FakeClock::set_wall_now(std::chrono::system_clock::time_point wall) {
  std::lock_guard guard(mutex_);
  wall_ = wall;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::lock_guard guard(mutex_);
  std::vector<std::chrono::milliseconds> out;
  out.reserve(sleeps_.size());
  for (nanoseconds slept : sleeps_) {
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(slept));
  }
  return out;
}

nanoseconds FakeClock::total_slept() const {
  std::lock_guard guard(mutex_);
  nanoseconds total{0};
  for (nanoseconds slept : sleeps_) total += slept;
  return total;
}

}  // namespace quillory::platform
