// The play-focus watch against a scripted desktop probe and the fake clock.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "path_policy/file_facts.h"
#include "path_policy/play_focus.h"
#include "platform/clock.h"
#include "platform/process_info.h"
#include "support/child_process.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using platform::FocusOwner;
using platform::FocusReading;
using platform::ScreenRect;
namespace fs = std::filesystem;

// Answers one scripted reading per pass and sets the stop token after the last; records what
// the watch asked of the pointer and what the record file held at each pass.
class ScriptedProbe final : public platform::FocusProbe {
 public:
  ScriptedProbe(std::deque<FocusReading> script, PlayFocusStopToken stop, fs::path record)
      : script_(std::move(script)), stop_(std::move(stop)), record_(std::move(record)) {}

  FocusReading read(std::uint32_t) override {
    seen_.push_back(observe());
    FocusReading reading = script_.front();
    script_.pop_front();
    if (script_.empty()) stop_->store(true);
    return reading;
  }
  std::optional<ScreenRect> current_clip() override { return clip_; }
  bool clip_cursor(const ScreenRect& rect) override {
    events_.push_back("clip " + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                      std::to_string(rect.right) + "," + std::to_string(rect.bottom));
    clip_ = rect;
    return true;
  }
  void release_cursor_clip() override {
    events_.emplace_back("release");
    clip_.reset();
  }

  // The record's text and inode as the previous pass left them.
  std::string observe() const {
    std::error_code ignored;
    if (!fs::exists(record_)) return "none";
    std::string text = folder_testing::ProjectFolder::read_path(record_);
    return text + "@" + std::to_string(fs::hard_link_count(record_, ignored)) + ":" + inode();
  }
  std::string inode() const;

  std::vector<std::string> seen_;
  std::vector<std::string> events_;

 private:
  std::deque<FocusReading> script_;
  PlayFocusStopToken stop_;
  fs::path record_;
  std::optional<ScreenRect> clip_;
};

std::string ScriptedProbe::inode() const {
  // The file's identity through the guarded layer tells a rewrite from an untouched file.
  auto root = open_project_root(record_.parent_path().string());
  if (!root) return "?";
  auto identity = project_rooted_file_identity(*root, record_.filename().string());
  if (!identity || !identity->identity.as_unix()) return "?";
  return std::to_string(identity->identity.as_unix()->inode);
}

FocusReading focus(FocusOwner owner, std::optional<ScreenRect> target = std::nullopt) { return {owner, target}; }

class PlayFocus : public FilesFolder {
 protected:
  void SetUp() override {
    FilesFolder::SetUp();
    override_.emplace(clock_);
  }
  void TearDown() override {
    override_.reset();
    FilesFolder::TearDown();
  }
  ScriptedProbe run(std::deque<FocusReading> script, std::uint32_t pid = platform::parent_process_id()) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ScriptedProbe probe(std::move(script), stop, at(kPlayFocusPath));
    watch_play_focus(project_path().string(), pid, stop, probe);
    probe.seen_.push_back(probe.observe());
    return probe;
  }

  platform::FakeClock clock_;
  std::optional<platform::ScopedClockOverride> override_;
};

std::string text_at(const std::string& seen) { return seen.substr(0, seen.find('@')); }
std::string inode_at(const std::string& seen) { return seen.substr(seen.find(':') + 1); }

TEST_F(PlayFocus, WritesOnlyOnChange) {
  ScriptedProbe probe = run({focus(FocusOwner::other), focus(FocusOwner::other), focus(FocusOwner::game),
                             focus(FocusOwner::game), focus(FocusOwner::other), focus(FocusOwner::game)});
  const std::vector<std::string>& seen = probe.seen_;
  ASSERT_EQ(seen.size(), 7U);
  EXPECT_EQ(seen[0], "none");
  const std::vector<std::string> expected = {R"({"focused":false})", R"({"focused":false})", R"({"focused":true})",
                                             R"({"focused":true})", R"({"focused":false})", R"({"focused":true})"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(text_at(seen[i + 1]), expected[i]) << i;
  EXPECT_EQ(inode_at(seen[1]), inode_at(seen[2]));  // unchanged state: no rewrite
  EXPECT_EQ(inode_at(seen[3]), inode_at(seen[4]));
  EXPECT_NE(inode_at(seen[2]), inode_at(seen[3]));
  EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::milliseconds>(6, std::chrono::milliseconds(16)));
  EXPECT_TRUE(probe.events_.empty());
}

TEST_F(PlayFocus, RecordAlreadyRightIsNotRewritten) {
  write_file(kPlayFocusPath, R"({"focused":false})");
  ScriptedProbe before(std::deque<FocusReading>{focus(FocusOwner::other)}, std::make_shared<std::atomic<bool>>(),
                       at(kPlayFocusPath));
  const std::string initial = before.observe();
  ScriptedProbe probe = run({focus(FocusOwner::other)});
  EXPECT_EQ(probe.seen_.back(), initial);
}

TEST_F(PlayFocus, UnknownFocusWritesAndClipsNothing) {
  ScriptedProbe probe = run({focus(FocusOwner::unknown, ScreenRect{0, 0, 10, 10}), focus(FocusOwner::unknown)});
  EXPECT_EQ(probe.seen_.back(), "none");
  EXPECT_TRUE(probe.events_.empty());
}

TEST_F(PlayFocus, ClipFollowsTheCaptureAndIsReleasedAtTheEnd) {
  const ScreenRect first{10, 20, 110, 220};
  const ScreenRect second{0, 0, 50, 50};
  ScriptedProbe probe = run({focus(FocusOwner::game, first), focus(FocusOwner::game, first),
                             focus(FocusOwner::game, ScreenRect{5, 5, 5, 40}), focus(FocusOwner::game, second)});
  EXPECT_EQ(probe.events_, (std::vector<std::string>{"clip 10,20,110,220", "release", "clip 0,0,50,50", "release"}));
}

TEST_F(PlayFocus, FailedWriteIsReportedOncePerChange) {
  fs::remove_all(project_path());
  ::testing::internal::CaptureStderr();
  ScriptedProbe probe = run({focus(FocusOwner::game), focus(FocusOwner::game), focus(FocusOwner::other)});
  std::string errors = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = errors.find("play_focus_unwritten:"); at != std::string::npos;
       at = errors.find("play_focus_unwritten:", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2U) << errors;
}

TEST_F(PlayFocus, EndsWithTheGame) {
  auto child = test_support::ChildProcess::spawn("/bin/true", {}, {});
  ASSERT_GT(child.pid(), 0);
  const auto pid = static_cast<std::uint32_t>(child.pid());
  child.wait();
  // The script would run for ever; the ended game ends the watch before its first reading.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  ScriptedProbe probe({focus(FocusOwner::game)}, stop, at(kPlayFocusPath));
  watch_play_focus(project_path().string(), pid, stop, probe);
  EXPECT_TRUE(probe.seen_.empty());
  ScriptedProbe none({focus(FocusOwner::game)}, stop, at(kPlayFocusPath));
  watch_play_focus(project_path().string(), 1, stop, none);
  EXPECT_TRUE(none.seen_.empty());
}

TEST(PlayFocusSlot, NewTokenEndsThePreviousWatch) {
  PlayFocusStopToken first = replace_play_focus_token();
  PlayFocusStopToken second = replace_play_focus_token();
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  stop_play_focus_watch();
  EXPECT_TRUE(second->load());
  stop_play_focus_watch();
}

}  // namespace
}  // namespace quillory::path_policy
