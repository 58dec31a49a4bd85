#include "director/child_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "director/director_fixture.h"
#include "director/runtime_warm.h"
#include "runtime/director_runtime.h"
#include "runtime/pinned.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using ChildChecksTest = testing::DirectorFolder;

TEST(NodeCompileCache, ARelativeFolderLeavesTheVariableUnset) {
  platform::ChildSpec command;
  EXPECT_FALSE(node_compile_cache_env(command, "relative/support"));
  EXPECT_FALSE(command.environment);
}

TEST_F(ChildChecksTest, AReplacedHeldExecutableIsNamed) {
  write_file(base() / "first", "#!/bin/sh\n");
  write_file(base() / "second", "#!/bin/sh\n");
  write_file(base() / "replacement", "#!/bin/sh\necho other\n");
  runtime::DirectorRuntimeProof proof;
  for (const char* name : {"first", "second"}) {
    auto pinned = runtime::open_pinned_executable((base() / name).string());
    ASSERT_TRUE(pinned) << pinned.error().text();
    proof.held_files.emplace_back(name, std::move(*pinned));
  }
  EXPECT_TRUE(runtime::executable_identity_held(proof));
  fs::rename(base() / "replacement", base() / "second");
  auto held = runtime::executable_identity_held(proof);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().text().starts_with("pinned_second_identity_changed:")) << held.error().text();
}

struct GatedChild {
  platform::ChildProcess process;
  runtime::NativeProcessIdentity identity;
};

GatedChild start_pinned(const runtime::PinnedExecutable& pinned, const std::string& script) {
  platform::ChildSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", script};
  auto child = platform::ChildProcess::start_gated(spec, pinned.handle.get());
  if (!child) throw std::runtime_error(child.error().text());
  if (!child->open_gate()) throw std::runtime_error("gate");
  auto start = runtime::read_process_start_identity_held(child->pidfd(), child->pid());
  if (!start) throw std::runtime_error(start.error().text());
  const runtime::NativeProcessIdentity identity{child->pid(), *start};
  return {std::move(*child), identity};
}

void copy_shell(const fs::path& to) {
  fs::copy_file("/bin/sh", to);
  fs::permissions(to, fs::perms::owner_all);
}

TEST_F(ChildChecksTest, TheSpawnedChildIsProvedAgainstTheFileAtThePath) {
  copy_shell(base() / "shell");
  copy_shell(base() / "copy");
  auto pinned = runtime::open_pinned_executable((base() / "shell").string());
  ASSERT_TRUE(pinned);
  GatedChild child = start_pinned(*pinned, "sleep 5");
  const int pidfd = child.process.pidfd();

  auto proved = verify_spawned_executable(pidfd, child.identity, base() / "shell");
  EXPECT_TRUE(proved) << proved.error().text();
  struct Case {
    runtime::NativeProcessIdentity identity;
    fs::path executable;
    std::string error_prefix;
  };
  const std::vector<Case> refused = {
      {child.identity, base() / "copy", "native_windows_process_executable_identity_mismatch"},
      {{child.identity.process_id, "0000000000000000"}, base() / "shell", "native_process_start_identity_changed"},
      {child.identity, base() / "missing", "pinned_windows_executable_open_failed:"},
  };
  for (const Case& c : refused) {
    auto answer = verify_spawned_executable(pidfd, c.identity, c.executable);
    ASSERT_FALSE(answer) << c.executable;
    EXPECT_TRUE(answer.error().text().starts_with(c.error_prefix)) << answer.error().text();
  }
  // Once the child has ended, its pidfd proves nothing more.
  child.process.give_up();
  EXPECT_FALSE(verify_spawned_executable(pidfd, child.identity, base() / "shell"));
}

TEST_F(ChildChecksTest, APathSwappedAfterPinningStillRunsThePinnedFile) {
  copy_shell(base() / "shell");
  write_file(base() / "planted", "#!/bin/sh\necho planted > \"$1\"\n");
  fs::permissions(base() / "planted", fs::perms::owner_all);
  auto pinned = runtime::open_pinned_executable((base() / "shell").string());
  ASSERT_TRUE(pinned);
  fs::rename(base() / "planted", base() / "shell");
  const fs::path trace = base() / "trace";
  GatedChild child = start_pinned(*pinned, "echo pinned > '" + trace.string() + "'; sleep 5");
  // The shell creates the file before it writes the line: wait for the whole line.
  for (int waited = 0; !read_file(trace).ends_with('\n') && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(read_file(trace), "pinned\n");
  // The path no longer names what the child runs.
  EXPECT_FALSE(verify_spawned_executable(child.process.pidfd(), child.identity, base() / "shell"));
  child.process.give_up();
}

}  // namespace
}  // namespace quillory::director
