#pragma once
// Shared pieces of the child-stream and exit clean-up tests: starting the test child program
// with pipes, a fake clock whose sleeps also pass a little real time, and /proc checks of
// whether a process still runs.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"

namespace quillory::test_support {

inline platform::ChildProcess start_test_child(std::vector<std::string> arguments,
                                               platform::ChildStream input = platform::ChildStream::null_device,
                                               platform::ChildStream output = platform::ChildStream::pipe,
                                               platform::ChildStream error_output = platform::ChildStream::null_device) {
  platform::ChildSpec spec;
  spec.program = QUILLORY_WORKERS_CHILD;
  spec.arguments = std::move(arguments);
  spec.input = input;
  spec.output = output;
  spec.error_output = error_output;
  auto child = platform::ChildProcess::start(spec);
  if (!child) ADD_FAILURE() << "the test child did not start: " << child.error().text();
  return std::move(*child);
}

// True while `pid` names a process that has not ended (a zombie counts as ended).
inline bool process_running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

// Polls (for real) until `pid` no longer runs; false after 10 seconds.
inline bool wait_until_gone(int pid) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (!process_running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A fake clock whose every sleep also lets one real millisecond pass, so that a loop of many
// short fake sleeps gives the processes it waits for real time to end.
class SteppingClock final : public platform::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return fake_.now(); }
  std::chrono::system_clock::time_point wall_now() override { return fake_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    fake_.sleep_for(duration);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout,
                const std::function<bool()>& ready) override {
    return fake_.wait_for(cv, lock, timeout, ready);
  }
  platform::FakeClock& fake() { return fake_; }

 private:
  platform::FakeClock fake_;
};

}  // namespace quillory::test_support
