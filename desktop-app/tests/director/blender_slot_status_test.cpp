// The Blender slots of a game folder as the stall report and the interface read them: which
// slots a folder path finds, which one stands for the folder, and their sorted list.

#include "director/blender_slot_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "director/director_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using blender_agent::BlenderSlot;
using blender_agent::BlenderSlotRegistry;

class BlenderSlots : public testing::DirectorFolder {
 protected:
  platform::FakeClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
  BlenderSlotRegistry registry_;

  // A slot that started `run_ms` ago and, with `idle_ms`, went idle that long ago.
  std::shared_ptr<BlenderSlot> slot(const std::string& folder, const std::string& owner, std::int64_t run_ms,
                                    std::optional<std::int64_t> idle_ms, std::uint64_t started_at_ms = 0) {
    auto made = registry_.slot(folder, owner);
    std::lock_guard guard(made->run_mutex);
    made->started = clock_.now() - std::chrono::milliseconds(run_ms);
    made->started_at_ms = started_at_ms;
    made->asset = owner + "-asset";
    made->idle = idle_ms.has_value();
    if (idle_ms) made->idle_since = clock_.now() - std::chrono::milliseconds(*idle_ms);
    std::lock_guard verb_guard(made->verb_mutex);
    made->verb = "land";
    return made;
  }

  std::size_t found(const std::string& path, std::optional<std::string> owner = std::nullopt) {
    return find_blender_slots(path, owner, registry_).size();
  }
};

TEST_F(BlenderSlots, StatusIsACopyOfTheSlot) {
  auto made = slot("/g", "t1", 2'500, 1'200, 1'767'225'600'000);
  made->queued = true;
  const BlenderSlotStatus status = blender_slot_status(*made);
  EXPECT_EQ(status, (BlenderSlotStatus{1'200, "t1-asset", "land", 1'767'225'600'000, 2'500, true}));

  clock_.advance(999us);  // sub-millisecond parts are cut
  EXPECT_EQ(blender_slot_status(*made).elapsed_ms, 2'500u);

  // Idle without its idle-since instant has no idle time.
  made->idle_since.reset();
  EXPECT_FALSE(blender_slot_status(*made).idle_ms);
}

TEST_F(BlenderSlots, FolderPathsMatchByComponents) {
  const std::string game = game_path().string();
  slot(game, "t1", 0, std::nullopt);
  slot(game, "t2", 0, std::nullopt);

  struct Case {
    std::string path;
    std::size_t expected;
  };
  const Case cases[] = {
      {game, 2},
      {game + "/", 2},
      {game + "//", 2},
      {(base() / "." / "game").string(), 2},
      {(base() / "game" / ".." / "game").string(), 2},  // resolved by the system
      {base().string() + "//game/.", 2},
      {game + "\\", 0},  // a back slash is part of the name
      {(base() / "Game").string(), 0},
      {(base() / "gam").string(), 0},
      {"game", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.path), c.expected) << c.path;
  EXPECT_EQ(found(game, "t2"), 1u);
  EXPECT_EQ(found(game, "t3"), 0u);
  EXPECT_EQ(found(game, "T2"), 0u);
}

TEST_F(BlenderSlots, LinksAndRemovedFoldersStillFindTheirSlots) {
  std::filesystem::create_directory_symlink(game_path(), base() / "link");
  slot(game_path().string(), "t1", 0, std::nullopt);
  EXPECT_EQ(found((base() / "link").string()), 1u);

  const std::string gone = (base() / "gone").string();
  slot(gone, "t1", 0, std::nullopt);
  EXPECT_EQ(found(gone), 1u);
  EXPECT_EQ(found(gone + "/./"), 1u);
}

TEST_F(BlenderSlots, TheLongestIdleSlotStandsForTheProject) {
  EXPECT_FALSE(blender_status_for_project("/g", std::nullopt, registry_));
  EXPECT_TRUE(list_blender_slot_statuses("/g", registry_).empty());

  struct Slot {
    std::string owner;
    std::int64_t run_ms;
    std::optional<std::int64_t> idle_ms;
  };
  struct Case {
    std::string name;
    std::vector<Slot> slots;
    std::string chosen;
  };
  const Case cases[] = {
      {"idle over busy", {{"a", 90'000, std::nullopt}, {"b", 10'000, 5'000}}, "b"},
      {"idle over busy, either order", {{"a", 10'000, 5'000}, {"b", 90'000, std::nullopt}}, "a"},
      {"longer idle", {{"a", 10'000, 7'000}, {"b", 10'000, 5'000}}, "a"},
      {"two busy: longer run", {{"a", 8'000, std::nullopt}, {"b", 9'000, std::nullopt}}, "b"},
      {"two busy, longer run first", {{"a", 9'000, std::nullopt}, {"b", 8'000, std::nullopt}}, "a"},
      {"equal: the later slot", {{"a", 8'000, std::nullopt}, {"b", 8'000, std::nullopt}}, "b"},
      {"idle 0 ties busy: longer run", {{"a", 8'000, 0}, {"b", 7'000, std::nullopt}}, "a"},
  };
  for (const auto& c : cases) {
    registry_.clear_for_tests();
    for (const auto& s : c.slots) slot("/g", s.owner, s.run_ms, s.idle_ms);
    slot("/other", "z", 99'000, 99'000);
    auto chosen = blender_status_for_project("/g", std::nullopt, registry_);
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(chosen->asset, c.chosen + "-asset") << c.name;
  }
  auto only_a = blender_status_for_project("/g", "a", registry_);
  ASSERT_TRUE(only_a);
  EXPECT_EQ(only_a->asset, "a-asset");
}

TEST_F(BlenderSlots, ListIsSortedByStartKeepingTableOrderForTies) {
  slot("/g", "a", 0, std::nullopt, 300);
  slot("/g", "b", 0, std::nullopt, 100);
  slot("/g", "c", 0, std::nullopt, 300);
  slot("/g", "d", 0, std::nullopt, 200);
  slot("/h", "e", 0, std::nullopt, 50);
  std::vector<std::string> assets;
  for (const auto& status : list_blender_slot_statuses("/g", registry_)) assets.push_back(status.asset);
  EXPECT_EQ(assets, (std::vector<std::string>{"b-asset", "d-asset", "a-asset", "c-asset"}));
}

TEST(BlenderFileTexts, NameThePathAsGiven) {
  EXPECT_EQ(blender_file_not_found_text("art/ship.blend"),
            "blender_file_not_found: art/ship.blend is not a file in this game.");
  EXPECT_EQ(blender_file_outside_project_text("/tmp/ship.blend"),
            "blender_file_outside_project: /tmp/ship.blend is outside this game's folder. Ask the developer to copy "
            "the .blend into the game, then open it from there.");
}

}  // namespace
}  // namespace quillory::director
