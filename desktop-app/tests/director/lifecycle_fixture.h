#pragma once
// Shared pieces of the lifecycle tests: opening a lifecycle for an account, real children of
// the test child program with their output read line by line, and a private system bus with
// the logind stand-in on it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "director/account_binding.h"
#include "director_fixture.h"
#include "director/director_lifecycle.h"
#include "framework/process_support.h"
#include "platform/child_process.h"

namespace quillory::director::testing {

// Opens `lifecycle` for `account` through a verification, as a session recheck would.
inline void open_for(DirectorLifecycle& lifecycle, const std::string& account) {
  auto verification = begin_account_verification(lifecycle);
  ASSERT_TRUE(verification) << verification.error().text();
  auto bound = bind_director_account(lifecycle, verification->token, verification->sequence, account);
  ASSERT_TRUE(bound) << bound.error().text();
}

// A started test child and the parent's end of its standard output.
struct TestChild {
  platform::ChildProcess process;
  platform::UniqueFd output;
};

inline TestChild start_test_child(const std::string& mode) {
  platform::ChildSpec spec;
  spec.program = QUILLORY_DIRECTOR_TEST_CHILD;
  spec.arguments = {mode};
  spec.output = platform::ChildStream::pipe;
  auto started = platform::ChildProcess::start(spec);
  EXPECT_TRUE(started) << started.error().text();
  if (!started) std::abort();
  platform::UniqueFd output = started->take_output();
  return TestChild{std::move(*started), std::move(output)};
}

// The next line of `fd` (without its newline), or nothing at the end or after `timeout`.
inline std::optional<std::string> read_output_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char byte = 0;
    if (::read(fd, &byte, 1) != 1) return std::nullopt;
    if (byte == '\n') return line;
    line.push_back(byte);
  }
}

// True when the output ends (every writer gone) within `timeout`.
inline bool output_ends(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    char buffer[256];
    if (::read(fd, buffer, sizeof buffer) == 0) return true;
  }
  return false;
}

// True when no process runs under `pid` any more (gone, or ended and waiting to be reaped by
// whoever inherited it).
inline bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

inline bool eventually_gone(int pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Points the system bus at a socket that does not exist, so no test reaches the machine's own
// login manager; restores the previous setting afterwards.
// The lines of a captured log that begin with `prefix`: the keep-awake thread may write its own
// line at any moment, so a test checks only the lines it is about.
inline std::string lines_starting(const std::string& log, const std::string& prefix) {
  std::string kept;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) kept += line + "\n";
  }
  return kept;
}

class NoSystemBus {
 public:
  NoSystemBus() {
    if (const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) before_ = before;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillory-test-no-bus", 1);
  }
  ~NoSystemBus() {
    if (before_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  NoSystemBus(const NoSystemBus&) = delete;
  NoSystemBus& operator=(const NoSystemBus&) = delete;

 private:
  std::optional<std::string> before_;
};

// A private bus (dbus-daemon with a configuration of its own) with the logind stand-in on it;
// DBUS_SYSTEM_BUS_ADDRESS names it while this lives.
class PrivateSystemBus {
 public:
  PrivateSystemBus() {
    const std::filesystem::path folder = dir_.path();
    const std::filesystem::path config = folder / "bus.conf";
    record_ = folder / "login1-record";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><listen>unix:path="
                          << (folder / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/></policy></busconfig>\n";
    daemon_ = framework::testing::ChildProcess::start(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {}, true);
    if (!daemon_) return;
    auto address = daemon_->read_line(std::chrono::seconds(10));
    if (!address || address->empty()) return;
    standin_ = framework::testing::ChildProcess::start({QUILLORY_LOGIN1_STANDIN, *address, record_.string()});
    if (!standin_ || !standin_->read_until("ready", std::chrono::seconds(10))) return;
    bus_.emplace();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
    ready_ = true;
  }
  ~PrivateSystemBus() {
    bus_.reset();
    if (standin_) standin_->kill();
    if (daemon_) daemon_->kill();
  }
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

  // The stand-in's record so far, one event a line.
  [[nodiscard]] std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits up to 5 seconds for the record to hold `count` lines.
  [[nodiscard]] std::vector<std::string> records_when(std::size_t count) const {
    for (int i = 0; i < 500 && records().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return records();
  }

 private:
  framework::testing::TempDir dir_;
  std::filesystem::path record_;
  std::unique_ptr<framework::testing::ChildProcess> daemon_;
  std::unique_ptr<framework::testing::ChildProcess> standin_;
  std::optional<NoSystemBus> bus_;  // restores the variable afterwards
  bool ready_ = false;
};

}  // namespace quillory::director::testing
