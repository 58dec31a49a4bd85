#pragma once
// Test helpers: a private X server (Xvfb) for tests that need a display, child processes with
// line-by-line output and deadlines, and temporary folders.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::framework::testing {

// A folder under the system temp folder, removed with its contents afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A child process whose standard output is read line by line.
class ChildProcess {
 public:
  // Starts `argv` with the environment of this process plus `environment` (name -> value);
  // `quiet` drops its standard error.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& environment = {},
                                             bool quiet = false);
  ~ChildProcess();
  // The next line of standard output, or nullopt at its end or when `timeout` passes.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads lines until one starts with `prefix`; that line, or nullopt.
  std::optional<std::string> read_until(const std::string& prefix, std::chrono::milliseconds timeout);
  // The exit code once the process has ended, or nullopt when `timeout` passes first.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A private X server for this test process: started on first use and kept until exit.
// Returns the display name (":N"), or nullopt with `why` filled when it cannot start.
std::optional<std::string> private_display(std::string* why);

}  // namespace quillory::framework::testing
