#include "stage_host/stage_capability_authority.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/fault_seam.h"
#include "stage_host/project_path_locks.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"
#include "turn_test_context.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ::quillory::test_support::read_text;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class StageAuthority : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quillory::test_support::make_temp_folder("quillory-stage-authority-");
    fs::create_directories(folder_ / "game");
    fs::create_directories(folder_ / "support");
  }
  void TearDown() override { fs::remove_all(folder_); }

  StageCapabilityAuthorityInputs inputs(const test_support::TestTurn* turn = nullptr) {
    auto root = path_policy::open_project_root((folder_ / "game").string());
    EXPECT_TRUE(root.has_value());
    StageCapabilityAuthorityInputs in{.game_root = std::move(*root)};
    in.app_support_folder = (folder_ / "support").string();
    in.chat_id = "chat-1";
    in.expires_at = "2026-01-01T12:00:00+00:00";
    in.deadline = platform::clock().now() + 43'200s;
    in.runtime_folder = (folder_ / "run").string();
    if (turn != nullptr) {
      in.turn = turn->turn();
      in.registry = turn->registry;
    }
    return in;
  }
  fs::path turns() const { return folder_ / "support" / "stage-capability-turns-v1"; }
  std::vector<fs::path> entries(const fs::path& dir) const {
    std::vector<fs::path> out;
    if (fs::exists(dir)) std::copy(fs::directory_iterator(dir), fs::directory_iterator(), std::back_inserter(out));
    return out;
  }

  fs::path folder_;
};

TEST_F(StageAuthority, OwnerOnlyFilesAndAnExactDescriptor) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto made = create_stage_capability_authority(inputs());
  ASSERT_TRUE(made.has_value()) << made.error().text();
  const fs::path folder = made->folder_path();
  EXPECT_EQ(folder.parent_path(), turns());
  EXPECT_TRUE(folder.filename().string().starts_with("stagecall_"));
  EXPECT_EQ(folder.filename().string().size(), 10u + 32u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "home"), 0700u);
  EXPECT_EQ(mode_of(folder / "authority.key"), 0600u);
  EXPECT_EQ(mode_of(folder / "authority.json"), 0600u);
  const std::string key = read_text(folder / "authority.key");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key, std::string(made->key().view()));
  // The socket lives in the runtime folder, never in the authority folder.
  EXPECT_EQ(fs::path(made->socket_path()).parent_path(), folder_ / "run");
  EXPECT_TRUE(fs::is_socket(made->socket_path()));
  EXPECT_EQ(read_text(made->descriptor_path()),
            R"({"schemaVersion":"quillory.localStageCapabilityHostAuthority.v3","socketPath":")" +
                made->socket_path() +
                R"(","expiresAt":"2026-01-01T12:00:00+00:00","deadlineIssuedAtUnixMs":1767225600000,)"
                R"("deadlineRemainingMs":43200000,"worldKind":"unknown"})");
  EXPECT_TRUE(cleanup_stage_capability_authority(*made).has_value());
}

TEST_F(StageAuthority, PassedDeadlineGivesZeroRemaining) {
  auto in = inputs();
  in.deadline = platform::clock().now() - 5s;
  auto made = create_stage_capability_authority(std::move(in));
  ASSERT_TRUE(made.has_value());
  EXPECT_NE(read_text(made->descriptor_path()).find(R"("deadlineRemainingMs":0,)"), std::string::npos);
}

TEST_F(StageAuthority, CleanUpWipesTheKeyRemovesEverythingAndReleasesTheTurn) {
  test_support::TestTurn turn("authority-turn");
  auto made = create_stage_capability_authority(inputs(&turn));
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->claim_holder(), "turn-authority-turn");
  const fs::path folder = made->folder_path();
  const std::string socket = made->socket_path();
  const int kept = ::open((folder / "authority.key").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  const PathLockHolder turn_holder{"turn-authority-turn", "chat-1", "Quillory", "main agent", std::nullopt, nullptr};
  const std::string space = "/games/authority-cleanup";
  ASSERT_TRUE(acquire_project_path_locks(space, {"a.gd"}, turn_holder, {}, 0s, [] { return false; }));

  ASSERT_TRUE(cleanup_stage_capability_authority(*made).has_value());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(entries(turns()).empty());
  std::array<char, 33> on_disk{};
  EXPECT_EQ(::pread(kept, on_disk.data(), on_disk.size(), 0), 32);
  ::close(kept);
  EXPECT_TRUE(std::all_of(on_disk.begin(), on_disk.begin() + 32, [](char c) { return c == 0; }));
  EXPECT_TRUE(made->key().empty());
  EXPECT_TRUE(std::all_of(made->key().storage().begin(), made->key().storage().end(), [](char c) { return c == 0; }));
  EXPECT_FALSE(made->claim_holder().has_value());
  const PathLockHolder other{"turn-other", "chat-2", "the Other agent", "Other", std::nullopt, nullptr};
  EXPECT_TRUE(acquire_project_path_locks(space, {"a.gd"}, other, {}, 0s, [] { return false; }));
  release_global_claim("turn-other", std::nullopt);

  // A second clean-up does nothing and succeeds.
  EXPECT_TRUE(cleanup_stage_capability_authority(*made).has_value());
}

TEST_F(StageAuthority, DroppingAnAuthorityCleansItUp) {
  fs::path folder;
  std::string socket;
  {
    auto made = create_stage_capability_authority(inputs());
    ASSERT_TRUE(made.has_value());
    folder = made->folder_path();
    socket = made->socket_path();
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(StageAuthority, FailureMidCreationLeavesNothing) {
  struct Case {
    std::string name;
    std::function<void(StageCapabilityAuthorityInputs&)> arrange;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"home not creatable",
       [](auto&) { platform::inject_fault(platform::FaultPoint::make_directory, platform::errors::no_space, 1, 0, "home"); },
       "local_stage_capability_authority_create_failed"},
      {"socket folder unusable",
       [this](auto& in) {
         std::ofstream(folder_ / "not-a-folder") << "x";
         in.runtime_folder = (folder_ / "not-a-folder").string();
       },
       "windows_turn_pipe_create_failed"},
      {"key not writable",
       [](auto&) { platform::inject_fault(platform::FaultPoint::create, platform::errors::no_space, 1, 0, "authority.key"); },
       "local_stage_capability_authority_write_failed"},
      {"descriptor not writable",
       [](auto&) { platform::inject_fault(platform::FaultPoint::create, platform::errors::no_space, 1, 0, "authority.json"); },
       "local_stage_capability_authority_write_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedFaults faults;
    auto in = inputs();
    c.arrange(in);
    auto made = create_stage_capability_authority(std::move(in));
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code(), c.code) << made.error().text();
    EXPECT_TRUE(entries(turns()).empty());
    EXPECT_TRUE(entries(folder_ / "run").empty());
  }
}

}  // namespace
}  // namespace quillory::stage_host
