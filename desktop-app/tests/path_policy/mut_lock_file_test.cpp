#include "path_policy/lock_file.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/file_lock.h"
#include "primitives_fixture.h"
#include "support/child_process.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using platform::FaultPoint;
namespace errors = platform::errors;

constexpr const char* kLockFolderVariable = "QUILLORY_MUT_LOCK_FOLDER";
constexpr std::string_view kLockPath = "turns/.owner-lock";

class LockFile : public PrimitivesFolder {};

TEST_F(LockFile, CreatesAnOwnerOnlyFileOnceAndOpensItAfterwards) {
  EXPECT_EQ(error_of(project_rooted_open_lock(root(), kLockPath, false)),
            "project_parent_open_failed:" + system_text(errors::no_entry));
  fs::create_directory(at("turns"));
  EXPECT_EQ(error_of(project_rooted_open_lock(root(), kLockPath, false)),
            "project_rooted_lock_open_failed:" + system_text(errors::no_entry));
  fs::remove(at("turns"));

  auto created = project_rooted_open_lock(root(), kLockPath, true);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(mode_of(at(kLockPath)), 0600u);
  EXPECT_EQ(mode_of(at("turns")), 0700u);
  write_file(kLockPath, "holder 1");
  EXPECT_EQ(error_of(project_rooted_open_lock(root(), kLockPath, true)),
            "project_rooted_lock_open_failed:" + system_text(errors::exists));
  EXPECT_EQ(read_file(kLockPath), "holder 1");
  auto opened = project_rooted_open_lock(root(), kLockPath, false);
  ASSERT_TRUE(opened) << opened.error().text();
}

TEST_F(LockFile, RefusesAnythingButAPrivateFileWithOneNameAndLeavesItInPlace) {
  write_file("linked", "");
  fs::permissions(at("linked"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_hard_link(at("linked"), at("second-name"));
  write_file("shared", "");
  fs::permissions(at("shared"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_symlink("shared", at("symlink"));
  fs::create_directory(at("folder"));
  struct Case {
    std::string_view name;
    std::string error;
  };
  const Case cases[] = {
      {"linked", "project_rooted_lock_identity_invalid"},
      {"symlink", "project_rooted_lock_identity_invalid"},
      {"shared", "project_rooted_lock_security_invalid"},
      {"folder", "project_rooted_lock_open_failed:" + system_text(errors::is_dir)},
      {"aux.lock", "project_rooted_lock_open_failed:" + system_text(errors::no_entry)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(project_rooted_open_lock(root(), c.name, false)), c.error) << c.name;
  EXPECT_EQ(error_of(project_rooted_open_lock(root(), "aux.lock", true)), "project_path_windows_component_invalid");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"folder", "linked", "second-name", "shared", "symlink"}));
}

TEST_F(LockFile, ACreatedFileThatCannotBeFlushedIsReported) {
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_open_lock(root(), ".index.lock", true)),
            "project_rooted_lock_sync_failed:" + system_text(errors::io));
  EXPECT_TRUE(fs::exists(at(".index.lock")));
}

TEST_F(LockFile, OneHolderAtATime) {
  auto first = project_rooted_open_lock(root(), kLockPath, true);
  ASSERT_TRUE(first) << first.error().text();
  auto second = project_rooted_open_lock(root(), kLockPath, false);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(project_rooted_try_lock(root(), kLockPath, first->get()), common::Result<bool>(true));
  EXPECT_EQ(project_rooted_try_lock(root(), kLockPath, second->get()), common::Result<bool>(false));
  first->reset();  // closing releases the lock
  EXPECT_EQ(project_rooted_try_lock(root(), kLockPath, second->get()), common::Result<bool>(true));
}

TEST_F(LockFile, ALockOnAFileThatNoLongerHasTheNameIsRefused) {
  auto held = project_rooted_open_lock(root(), kLockPath, true);
  ASSERT_TRUE(held) << held.error().text();
  // Swapped: another file now has the name, so this lock would exclude nobody.
  write_file("turns/.owner-lock.other", "");
  fs::permissions(at("turns/.owner-lock.other"), fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(at("turns/.owner-lock.other"), at(kLockPath));
  EXPECT_EQ(error_of(project_rooted_try_lock(root(), kLockPath, held->get())), "project_rooted_lock_identity_changed");
  // Removed: the same.
  auto replacement = project_rooted_open_lock(root(), kLockPath, false);
  ASSERT_TRUE(replacement) << replacement.error().text();
  fs::remove(at(kLockPath));
  EXPECT_EQ(error_of(project_rooted_try_lock(root(), kLockPath, replacement->get())),
            "project_rooted_lock_identity_changed");
  // The refused lock was dropped: a fresh descriptor of that file can take it.
  auto again = platform::reopen_fd(replacement->get(), platform::Access::read);
  ASSERT_TRUE(again);
  EXPECT_TRUE(platform::lock_exclusive_no_wait(again->get()));
}

// Run only as the child of the test below: takes the lock, says so, and holds it until killed.
TEST(LockFileChild, DISABLED_HoldTheLockUntilKilled) {
  const char* folder = std::getenv(kLockFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "only run as the lock test's child";
  auto root = open_project_root(folder);
  ASSERT_TRUE(root) << root.error().text();
  auto lock = project_rooted_open_lock(*root, kLockPath, false);
  ASSERT_TRUE(lock) << lock.error().text();
  ASSERT_EQ(project_rooted_try_lock(*root, kLockPath, lock->get()), common::Result<bool>(true));
  std::ofstream(fs::path(folder) / "child-holds-the-lock") << "yes";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(LockFile, AnotherProcessIsExcludedUntilItsHolderEnds) {
  auto ours = project_rooted_open_lock(root(), kLockPath, true);
  ASSERT_TRUE(ours) << ours.error().text();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto child = test_support::ChildProcess::spawn(
      self, {"--gtest_also_run_disabled_tests", "--gtest_filter=LockFileChild.*"},
      {std::string(kLockFolderVariable) + "=" + project_path().string()});
  ASSERT_GT(child.pid(), 0);
  // Bounded only so that a broken child cannot hang the suite.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(at("child-holds-the-lock")) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(at("child-holds-the-lock"))) << "the child never took the lock";
  EXPECT_EQ(project_rooted_try_lock(root(), kLockPath, ours->get()), common::Result<bool>(false));
  child.kill_hard();
  EXPECT_EQ(child.wait(), 128 + 9);
  // The system released the dead holder's lock; the file stays for the next holder.
  EXPECT_EQ(project_rooted_try_lock(root(), kLockPath, ours->get()), common::Result<bool>(true));
}

}  // namespace
}  // namespace quillory::path_policy
