// Running git with a time limit: its output, its failures and a run cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "git/run_git.h"
#include "support/mkdtemp_folder.h"

namespace quillory::git {
namespace {

namespace fs = std::filesystem;

class RunGit : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-git-");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  fs::path folder_;
};

TEST_F(RunGit, OutputFailureAndTimeLimit) {
  auto initialised = run_git(folder_.string(), {"init", "-q"});
  ASSERT_TRUE(initialised) << initialised.error().text();
  auto set = run_git(folder_.string(), {"config", "--local", "x.y", "a b; $(touch gone)"});
  ASSERT_TRUE(set) << set.error().text();
  auto got = run_git(folder_.string(), {"config", "--local", "--get", "x.y"});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "a b; $(touch gone)\n");
  EXPECT_FALSE(fs::exists(folder_ / "gone"));

  auto missing = run_git(folder_.string(), {"config", "--local", "--get", "x.missing"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "git_failed:1:");
  auto refused = run_git(folder_.string(), {"no-such-command"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("git_failed:1:git: 'no-such-command' is not a git command"))
      << refused.error().text();

  const auto start = std::chrono::steady_clock::now();
  auto slow = run_git(folder_.string(), {"-c", "alias.wait=!sleep 20", "wait"}, std::chrono::milliseconds(300));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text(), "git_timed_out:-c");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  EXPECT_TRUE(run_git((folder_ / "absent").string(), {"status"}).error().text().starts_with("git_not_started:"));
  EXPECT_TRUE(refresh_project_godot_index(folder_.string()));
}

}  // namespace
}  // namespace quillory::git
