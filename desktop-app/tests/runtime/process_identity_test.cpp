#include "runtime/process_identity.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "runtime_files.h"
#include "support/child_process.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;

bool is_start_identity(const std::string& text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Processes whose parent is this test process (test support may look at /proc directly).
int own_children() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid()) ++count;
  }
  ::closedir(proc);
  return count;
}

TEST(ProcessIdentity, OwnProcessHasAStableStartIdentity) {
  const auto pid = static_cast<std::uint32_t>(platform::current_process_id());
  auto identity = capture_process_identity(pid);
  ASSERT_TRUE(identity) << identity.error().text();
  EXPECT_EQ(identity->process_id, pid);
  EXPECT_TRUE(is_start_identity(identity->start_identity)) << identity->start_identity;
  EXPECT_EQ(*read_process_start_identity(pid), identity->start_identity);
}

TEST(ProcessIdentity, EndedProcessCannotBeCaptured) {
  auto child = test_support::ChildProcess::spawn("/bin/true", {}, {});
  const auto pid = static_cast<std::uint32_t>(child.pid());
  ASSERT_EQ(child.wait(), 0);
  auto identity = capture_process_identity(pid);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().code(), "native_process_identity_open_failed");
  EXPECT_EQ(read_process_start_identity(pid).error().code(), "native_process_start_identity_unavailable");
  auto shell = open_pinned_executable(*platform::canonicalize_path("/bin/sh"));
  ASSERT_TRUE(shell);
  EXPECT_EQ(verify_process_is_pinned_executable(*shell, pid).error().code(), "native_process_identity_open_failed");
}

class ProvedStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-proved-");
    shell_ = folder_ / "shell";
    fs::copy_file(*platform::canonicalize_path("/bin/sh"), shell_);
    fs::permissions(shell_, fs::perms::owner_all);
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  platform::ChildSpec shell_spec(const std::string& script) const {
    platform::ChildSpec spec;
    spec.program = "sh";
    spec.arguments = {"-c", script};
    spec.working_folder = folder_.string();
    return spec;
  }

  fs::path folder_;
  fs::path shell_;
};

TEST_F(ProvedStartTest, AProvedChildRunsTheHeldFile) {
  auto pinned = open_pinned_executable(shell_.string());
  ASSERT_TRUE(pinned);
  auto child = start_proved_child(*pinned, shell_spec("echo ran > trace; sleep 0.2; exit 3"));
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_TRUE(is_start_identity(child->identity.start_identity));
  EXPECT_EQ(child->identity.process_id, child->process.pid());
  EXPECT_TRUE(check_process_executable_identity(*pinned, child->process.pidfd(), child->process.pid()));
  auto end = child->process.reap();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_EQ(test_support::read_text(folder_ / "trace"), "ran\n");
}

TEST_F(ProvedStartTest, AGatedChildThatFailsItsCheckNeverRuns) {
  auto pinned = open_pinned_executable(shell_.string());
  ASSERT_TRUE(pinned);
  const int children_before = own_children();
  // Rewritten after it was pinned: the check at the gate refuses it.
  { std::ofstream(shell_, std::ios::binary | std::ios::app) << ""; }
  fs::last_write_time(shell_, fs::last_write_time(shell_));
  auto child = start_proved_child(*pinned, shell_spec("echo ran > trace"));
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().text(), "pinned_windows_executable_held_identity_changed");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(folder_ / "trace"));
  EXPECT_EQ(own_children(), children_before);
}

TEST_F(ProvedStartTest, AFileThatCannotRunReportsTheExecFailure) {
  testing::write_file(folder_ / "text", "not a program");
  fs::permissions(folder_ / "text", fs::perms::owner_all);
  auto pinned = open_pinned_executable((folder_ / "text").string());
  ASSERT_TRUE(pinned);
  auto child = start_proved_child(*pinned, shell_spec(""));
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().code(), "native_process_exec_failed");
}

TEST_F(ProvedStartTest, AChildRunFromACopyOrAnotherLinkIsNotThePin) {
  fs::copy_file(shell_, folder_ / "copy");
  fs::permissions(folder_ / "copy", fs::perms::owner_all);
  fs::create_hard_link(shell_, folder_ / "hardlink");
  auto pinned = open_pinned_executable(shell_.string());
  ASSERT_TRUE(pinned);
  for (const char* name : {"copy", "hardlink"}) {
    auto child = test_support::ChildProcess::spawn((folder_ / name).string(), {"-c", "sleep 0.5; exit 0"}, {});
    ASSERT_GT(child.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(verify_process_is_pinned_executable(*pinned, static_cast<std::uint32_t>(child.pid())).error().text(),
              "native_windows_process_executable_identity_mismatch")
        << name;
  }
  auto same = test_support::ChildProcess::spawn(shell_.string(), {"-c", "sleep 0.5; exit 0"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto proved = verify_process_is_pinned_executable(*pinned, static_cast<std::uint32_t>(same.pid()));
  EXPECT_TRUE(proved) << proved.error().text();
}

}  // namespace
}  // namespace quillory::runtime
