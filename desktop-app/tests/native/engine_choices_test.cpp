#include "native/engine_choices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "local_state/connection.h"
#include "local_state/settings.h"
#include "support/mkdtemp_folder.h"

namespace quillory::native {
namespace {

namespace fs = std::filesystem;

class EngineChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_state_database_path_for_tests();
    folder_ = test_support::make_temp_folder("quillory-engine-choices-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "support" / "local-state-v1.sqlite3";
    fs::create_directories(folder_ / "games" / "Rocket");
  }
  void TearDown() override {
    forget_state_database_path_for_tests();
    test_support::remove_temp_folder(folder_);
  }

  void store(std::string_view value) {
    auto connection = local_state::open_local_state_db(db_path_);
    ASSERT_TRUE(connection) << connection.error().text();
    ASSERT_TRUE(local_state::write_setting(*connection, kEngineChoicesKey, value).has_value());
  }

  fs::path folder_;
  fs::path db_path_;
};

TEST_F(EngineChoicesTest, PathKeysResolveLinksKeepCaseAndFallBackToTheGivenText) {
  const fs::path rocket = folder_ / "games" / "Rocket";
  fs::create_directory_symlink(rocket, folder_ / "rocket-link");
  EXPECT_EQ(normalized_path_key(folder_ / "rocket-link"), rocket.string());
  EXPECT_EQ(normalized_path_key(folder_ / "games" / "." / "Rocket"), rocket.string());
  EXPECT_EQ(normalized_path_key(folder_ / "games" / "ROCKET"), (folder_ / "games" / "ROCKET").string());
  EXPECT_EQ(normalized_path_key("relative/Gone"), "relative/Gone");
}

TEST_F(EngineChoicesTest, TheChoiceIsReadThroughTheRecordedDatabaseOnly) {
  const fs::path rocket = folder_ / "games" / "Rocket";
  store(nlohmann::json{{rocket.string(), "/opt/godot/first"}, {"/elsewhere", "/opt/godot/other"}}.dump());
  EXPECT_FALSE(project_engine_choice(rocket));

  remember_state_database_path(db_path_);
  remember_state_database_path(folder_ / "other.sqlite3");
  EXPECT_EQ(recorded_state_database_path(), db_path_);
  fs::create_directory_symlink(rocket, folder_ / "rocket-link");
  EXPECT_EQ(project_engine_choice(folder_ / "rocket-link"), fs::path("/opt/godot/first"));
  EXPECT_FALSE(project_engine_choice(folder_ / "games"));

  // A folder that is gone keeps the text it was given as its key.
  store(R"({"/gone/Game":"/opt/godot/a","/gone/Game":"/opt/godot/b"})");
  EXPECT_EQ(project_engine_choice("/gone/Game"), fs::path("/opt/godot/b"));
  EXPECT_FALSE(project_engine_choice("/gone/game"));
}

TEST_F(EngineChoicesTest, RowsOfAnotherShapeReadAsNoChoices) {
  auto connection = local_state::open_local_state_db(db_path_);
  ASSERT_TRUE(connection);
  for (const std::string_view value : {"[]", "{\"/g\":3}", "{\"/g\":\"/e\"} x", "not json", "\"/e\""}) {
    ASSERT_TRUE(local_state::write_setting(*connection, kEngineChoicesKey, value).has_value());
    auto choices = read_engine_choices(*connection);
    ASSERT_TRUE(choices) << value;
    EXPECT_TRUE(choices->empty()) << value;
    EXPECT_FALSE(lookup_project_engine_choice(*connection, "/g")) << value;
  }
}

}  // namespace
}  // namespace quillory::native
