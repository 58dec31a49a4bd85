// The bounded hidden child run: its outcomes, its time limit on the program's clock, and the
// priority it runs at.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/clock.h"
#include "stage_host/hidden_child_run.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;

platform::ChildSpec shell(const std::string& script) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", script};
  return spec;
}

std::string outcome(const common::Result<void>& result) { return result ? "ok" : result.error().text(); }

TEST(HiddenChildRun, Outcomes) {
  const fs::path folder = test_support::make_temp_folder("quillory-hidden-");
  ASSERT_FALSE(folder.empty());
  platform::ChildSpec plain;
  plain.program = "true";
  EXPECT_EQ(outcome(run_hidden_child_bounded(plain, folder.string())), "ok");
  EXPECT_EQ(outcome(run_hidden_child_bounded(shell("exit 3"), folder.string())), "exit_3");
  EXPECT_EQ(outcome(run_hidden_child_bounded(shell("kill -9 $$"), folder.string())), "exit_137");
  platform::ChildSpec missing;
  missing.program = "quillory-no-such-program";
  EXPECT_EQ(outcome(run_hidden_child_bounded(missing, folder.string())), "spawn_failed:not_found");

  // The child runs in the given folder, with nothing on its standard streams, ten steps nicer.
  EXPECT_EQ(outcome(run_hidden_child_bounded(
                shell("pwd > where; cat > input; ps -o ni= -p $$ > nice; ps -o ni= -p $PPID > parent"),
                folder.string())),
            "ok");
  EXPECT_EQ(test_support::read_text(folder / "where"), folder.string() + "\n");
  EXPECT_EQ(test_support::read_text(folder / "input"), "");
  // Nice values stop at 19.
  EXPECT_EQ(std::stoi(test_support::read_text(folder / "nice")),
            std::min(19, std::stoi(test_support::read_text(folder / "parent")) + 10));

  // A child that never ends is killed once 120 s have passed on the program's clock.
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  const auto before = clock.now();
  EXPECT_EQ(outcome(run_hidden_child_bounded(shell("sleep 1000"), folder.string())), "timed_out");
  EXPECT_GE(clock.now() - before, std::chrono::seconds(120));
  EXPECT_LT(clock.now() - before, std::chrono::seconds(121));
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::stage_host
