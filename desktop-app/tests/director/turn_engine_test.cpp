// The engine a turn starts: the project's chosen engine, leased, or the installed one; a failure
// is reported and the turn goes on without one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "director/turn_preparation.h"
#include "local_state/connection.h"
#include "local_state/product_events.h"
#include "local_state/settings.h"
#include "native/engine_choices.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"
#include "support/product_events.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

class TurnEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    native::forget_state_database_path_for_tests();
    folder_ = test_support::make_temp_folder("quillory-turn-engine-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "support" / "local-state-v1.sqlite3";
    game_ = folder_ / "game";
    fs::create_directories(game_);
    fs::create_directories(folder_ / "install");
    native::remember_state_database_path(db_path_);
  }
  void TearDown() override {
    native::forget_state_database_path_for_tests();
    test_support::remove_temp_folder(folder_);
  }

  void choose(const fs::path& engine) {
    auto connection = local_state::open_local_state_db(db_path_);
    ASSERT_TRUE(connection);
    const std::string value = nlohmann::json{{native::normalized_path_key(game_), engine.string()}}.dump();
    ASSERT_TRUE(local_state::write_setting(*connection, native::kEngineChoicesKey, value).has_value());
  }

  std::vector<nlohmann::json> setup_failures() {
    return test_support::queued_product_events(db_path_, "desktop.turn_setup_failed");
  }

  fs::path folder_;
  fs::path db_path_;
  fs::path game_;
};

TEST_F(TurnEngineTest, TheProjectsChosenEngineIsLeased) {
  const fs::path engine = folder_ / "godot-dev";
  fs::copy_file("/bin/sh", engine);
  choose(engine);
  auto pinned = pin_turn_engine(folder_ / "install", game_, db_path_);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->final_path, engine.string());
  EXPECT_TRUE(setup_failures().empty());
}

TEST_F(TurnEngineTest, AnEngineThatCannotBeHadIsReportedAndTheTurnGoesOnWithout) {
  const fs::path engine = folder_ / "not-an-engine";
  std::ofstream(engine) << "plain text";
  choose(engine);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(pin_turn_engine(folder_ / "install", game_, db_path_));
  // Without a choice the installed engine is pinned; this install has none.
  auto connection = local_state::open_local_state_db(db_path_);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(local_state::delete_setting(*connection, native::kEngineChoicesKey));
  EXPECT_FALSE(pin_turn_engine(folder_ / "install", game_, db_path_));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "director_turn_setup_failed:godot_editor\ndirector_turn_setup_failed:godot_editor\n");
  const auto events = setup_failures();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["part"], "godot_editor");
  EXPECT_EQ(events[0].size(), 2u);
  EXPECT_FALSE(events[0]["reason"].get<std::string>().empty());
  EXPECT_EQ(events[0]["reason"].get<std::string>().find(folder_.string()), std::string::npos);
}

}  // namespace
}  // namespace quillory::director
