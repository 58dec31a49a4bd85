#include "director/coordinator_pipes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;

// What the reader sent, in order: "line:<bytes>", "oversize", "unterminated" or "error:<text>".
std::vector<std::string> drain(StartedStdoutReader& reader) {
  std::vector<std::string> seen;
  while (auto item = reader.lines.receive()) {
    if (!*item) {
      seen.push_back("error:" + item->error().text());
      continue;
    }
    switch ((*item)->form) {
      case CoordinatorLineForm::complete: seen.push_back("line:" + (*item)->bytes); break;
      case CoordinatorLineForm::oversize: seen.emplace_back("oversize"); break;
      case CoordinatorLineForm::unterminated: seen.emplace_back("unterminated"); break;
    }
  }
  reader.thread.join();
  return seen;
}

// A shell child whose standard output the reader takes.
struct ShellOutput {
  platform::ChildProcess child;
  platform::UniqueFd output;
  platform::UniqueFd input;  // the child waits for its end before it writes
};

ShellOutput shell_output(const std::string& script) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "read _; " + script};
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  auto child = platform::ChildProcess::start(spec);
  if (!child) throw std::runtime_error(child.error().text());
  auto output = child->take_output();
  auto input = child->take_input();
  return {std::move(*child), std::move(output), std::move(input)};
}

std::vector<std::string> read_shell(const std::string& script, bool stop = false,
                                    std::chrono::seconds before_output = 0s) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto shell = shell_output(script);
  auto reader = start_coordinator_stdout_reader(std::move(shell.output), std::make_shared<std::atomic<bool>>(stop));
  EXPECT_TRUE(reader);
  clock.advance(before_output);
  shell.input.reset();
  auto seen = drain(*reader);
  (void)shell.child.reap();
  return seen;
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

TEST(CoordinatorStdoutReader, CutsLinesAndMarksTheirEnds) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> expected;
  };
  const std::string longest = repeated('x', kCoordinatorLongestLine);
  const std::vector<Case> cases = {
      {"unterminated last line", "printf 'a\\nb'", {"line:a", "unterminated"}},
      {"carriage return kept", "printf 'a\\r\\n\\n'", {"line:a\r", "line:"}},
      {"no output", "true", {}},
      {"longest line whole", "head -c 1048576 /dev/zero | tr '\\0' x; printf '\\nz\\n'", {"line:" + longest, "line:z"}},
      {"one byte more", "head -c 1048577 /dev/zero | tr '\\0' x; printf '\\nz\\n'", {"oversize"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_shell(c.script), c.expected) << c.name;
  }
}

// 9 MiB of 1 KiB lines.
constexpr const char* kNineMiB = "yes $(printf %01023d 0) | head -c 9437184";

TEST(CoordinatorStdoutReader, OutputBudgetGrowsEveryHalfHour) {
  auto early = read_shell(kNineMiB);
  ASSERT_EQ(early.size(), 8193u);
  EXPECT_EQ(early.back(), "error:local_director_stdout_output_oversize:8389632>8388608");

  auto later = read_shell(kNineMiB, false, 1800s);
  EXPECT_EQ(later.size(), 9216u);
  EXPECT_EQ(later.back().substr(0, 5), "line:");

  EXPECT_EQ(coordinator_output_budget(1799), 8388608u);
  EXPECT_EQ(coordinator_output_budget(3600), 3 * 8388608u);
  EXPECT_EQ(coordinator_output_budget(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}

TEST(CoordinatorStdoutReader, StopMarkDropsLinesButStillCounts) {
  EXPECT_EQ(read_shell("printf 'a\\nb\\n'", true), std::vector<std::string>{});
  EXPECT_EQ(read_shell(kNineMiB, true),
            std::vector<std::string>{"error:local_director_stdout_output_oversize:8389632>8388608"});
}

TEST(CoordinatorStdoutReader, ReaderEndsWhenTheTurnStopsReceiving) {
  auto shell = shell_output("yes line");
  auto reader = start_coordinator_stdout_reader(std::move(shell.output), std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(reader);
  shell.input.reset();
  ASSERT_TRUE(reader->lines.receive());
  reader->lines.close();
  EXPECT_TRUE(reader->thread.join());
  // The reader closed its end: the child's writes now fail and it ends.
  auto end = shell.child.reap();
  ASSERT_TRUE(end);
}

TEST(CoordinatorStdinWriter, HandsOverTheRequestAndClosesTheInput) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "cat"};
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  auto child = platform::ChildProcess::start(spec);
  ASSERT_TRUE(child);
  auto reader = start_coordinator_stdout_reader(child->take_output(), std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(reader);
  auto writer = write_coordinator_request(child->take_input(), runtime::SecretBytes("{\"turn\":1}\n"));
  ASSERT_TRUE(writer);
  auto outcome = writer->outcome.receive();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(drain(*reader), std::vector<std::string>{"line:{\"turn\":1}"});
  writer->thread.join();
  ASSERT_TRUE(child->reap());
}

TEST(CoordinatorStdinWriter, ExitedChildGivesTheWriteError) {
  platform::ignore_broken_pipe_signal();
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "exit 0"};
  spec.input = platform::ChildStream::pipe;
  auto child = platform::ChildProcess::start(spec);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->reap());
  auto writer = write_coordinator_request(child->take_input(), runtime::SecretBytes("request"));
  ASSERT_TRUE(writer);
  auto outcome = writer->outcome.receive();
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_TRUE(outcome->error().text().starts_with("local_director_write_failed:")) << outcome->error().text();
  writer->thread.join();
}

}  // namespace
}  // namespace quillory::director
