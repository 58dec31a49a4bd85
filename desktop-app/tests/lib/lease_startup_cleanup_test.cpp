#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "lib/startup_cleanup.h"
#include "local_state/connection.h"
#include "local_state/product_events.h"
#include "native/failure_reasons.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Everything the clean-up wrote, markers and lines in one ordered list.
struct Transcript {
  std::mutex lock;
  std::vector<std::string> entries;
  void add(std::string_view text) {
    std::lock_guard guard(lock);
    entries.emplace_back(text);
  }
  std::vector<std::string> lines_starting(std::string_view prefix) {
    std::lock_guard guard(lock);
    std::vector<std::string> found;
    for (const auto& entry : entries) {
      if (entry.starts_with(prefix)) found.push_back(entry);
    }
    return found;
  }
};

class StartupCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    support_ = test_support::make_temp_folder("quillory-cleanup-");
    ASSERT_FALSE(support_.empty());
    inputs_.db_path = support_ / "local-state-v1.sqlite3";
    inputs_.support_folder = support_;
    inputs_.install_resources = support_ / "resources";
    services_ = default_startup_cleanup_services();
    services_.mark = [this](std::string_view name) { transcript_.add("marker " + std::string(name)); };
    services_.log_line = [this](std::string_view line) { transcript_.add(line); };
  }
  void TearDown() override { test_support::remove_temp_folder(support_); }

  std::vector<std::string> recorded_reasons() {
    auto connection = local_state::open_local_state_db(inputs_.db_path);
    EXPECT_TRUE(connection);
    auto rows = local_state::list_due_product_event_rows(*connection, INT64_MAX, 100);
    EXPECT_TRUE(rows);
    std::vector<std::string> reasons;
    for (const auto& row : *rows) {
      EXPECT_EQ(row.event_name, "desktop.startup_recovery_failed");
      auto body = common::parse_json_strict(row.body);
      reasons.push_back((*body)["metadata"]["reason"].get<std::string>());
    }
    return reasons;
  }

  fs::path support_;
  StartupCleanupInputs inputs_;
  StartupCleanupServices services_;
  Transcript transcript_;
};

const std::vector<std::string> kMarkers = {
    "marker startup_cleanup_started",        "marker served_turn_folders_removed",
    "marker asset_turns_scavenged",          "marker attachment_staging_cleared",
    "marker asset_reference_staging_cleared", "marker export_recovered"};

TEST_F(StartupCleanup, RemovesLeftoverTurnFoldersAndStagingAndLeavesTheRest) {
  const fs::path sessions = support_ / "codex-app-server-v1" / "sessions";
  write_file(sessions / "s1" / "claude-code" / "turn-1" / "notes.txt", "x");
  write_file(sessions / "s1" / "served" / "turn-2" / "deep" / "file.bin", "x");
  write_file(sessions / "s1" / "served" / "turnabout" / "keep.txt", "x");  // no hyphen
  write_file(sessions / "s1" / "served" / "turn-file", "a file named like a turn folder");
  write_file(sessions / "s1" / "served" / "other" / "keep.txt", "x");
  write_file(support_ / "outside" / "turn-9" / "keep.txt", "x");
  fs::create_directory_symlink(support_ / "outside" / "turn-9", sessions / "s1" / "served" / "turn-link");
  fs::create_directories(sessions / "s2");
  fs::create_directory_symlink(support_ / "outside", sessions / "s2" / "served");  // never entered
  write_file(support_ / "director-attachments-v1" / "turn-a" / "picture.png", "x");
  fs::permissions(support_ / "director-attachments-v1", fs::perms::owner_all, fs::perm_options::replace);

  run_startup_cleanup(inputs_, services_);

  EXPECT_FALSE(fs::exists(sessions / "s1" / "claude-code" / "turn-1"));
  EXPECT_FALSE(fs::exists(sessions / "s1" / "served" / "turn-2"));
  EXPECT_TRUE(fs::exists(sessions / "s1" / "claude-code"));
  EXPECT_TRUE(fs::exists(sessions / "s1" / "served" / "turnabout" / "keep.txt"));
  EXPECT_TRUE(fs::is_regular_file(sessions / "s1" / "served" / "turn-file"));
  EXPECT_TRUE(fs::exists(sessions / "s1" / "served" / "other" / "keep.txt"));
  EXPECT_TRUE(fs::is_symlink(sessions / "s1" / "served" / "turn-link"));
  EXPECT_TRUE(fs::exists(support_ / "outside" / "turn-9" / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(support_ / "director-attachments-v1"));
  EXPECT_TRUE(fs::is_empty(support_ / "director-attachments-v1"));

  EXPECT_EQ(transcript_.lines_starting("marker "), kMarkers);
  EXPECT_EQ(transcript_.lines_starting("served_turn_folders_removed:"),
            std::vector<std::string>{"served_turn_folders_removed:2:left:0"});
  EXPECT_FALSE(fs::exists(inputs_.db_path)) << "no failure, so no event";
}

TEST_F(StartupCleanup, NothingToCleanWritesOnlyMarkers) {
  run_startup_cleanup(inputs_, services_);
  std::lock_guard guard(transcript_.lock);
  EXPECT_EQ(transcript_.entries, kMarkers);
}

TEST_F(StartupCleanup, FailuresAreLoggedAndRecordedAndNoStepStopsTheOthers) {
  services_.prepare_local_asset_turn_scope = [](const fs::path&) -> common::Result<void> {
    return common::fail("local_asset_scope_lock_busy");
  };
  services_.clear_asset_reference_staging = [](const fs::path&) -> common::Result<void> {
    return common::fail("asset_reference_staging_unavailable:/home/me/secret");
  };
  services_.recover_release_exports = [](const fs::path&, const fs::path&) -> common::Result<std::vector<std::string>> {
    return std::vector<std::string>{"export_1", "export_2"};
  };

  run_startup_cleanup(inputs_, services_);

  EXPECT_EQ(transcript_.lines_starting("marker "), kMarkers);
  EXPECT_EQ(transcript_.lines_starting("asset_turn_startup_scavenge_pending:"),
            std::vector<std::string>{"asset_turn_startup_scavenge_pending:local_asset_scope_lock_busy"});
  EXPECT_EQ(transcript_.lines_starting("asset_reference_staging_startup_scavenge_failed:").size(), 1u);
  EXPECT_EQ(transcript_.lines_starting("export_operation_set_aside:"),
            (std::vector<std::string>{"export_operation_set_aside:export_1", "export_operation_set_aside:export_2"}));
  // The recorded reasons keep the codes and withhold the path.
  EXPECT_EQ(recorded_reasons(),
            (std::vector<std::string>{"asset_turn_startup_scavenge_pending.local_asset_scope_lock_busy",
                                      "asset_reference_staging_startup_scavenge_failed.asset_reference_staging_"
                                      "unavailable.withheld_path",
                                      "export_operation_set_aside.export_1", "export_operation_set_aside.export_2"}));
}

TEST_F(StartupCleanup, FailedExportRecoveryIsPending) {
  services_.recover_release_exports = [](const fs::path&, const fs::path&) -> common::Result<std::vector<std::string>> {
    return common::fail("release_export_journal_unreadable");
  };
  run_startup_cleanup(inputs_, services_);
  EXPECT_EQ(transcript_.lines_starting("export_startup_recovery_pending:"),
            std::vector<std::string>{"export_startup_recovery_pending:release_export_journal_unreadable"});
}

TEST(StartupCleanupReasons, FailureTextsBecomeReasonCodes) {
  const std::pair<const char*, const char*> table[] = {
      {"", "unspecified_empty"},
      {":::", "unspecified_empty"},
      {"csharp_build_failed: The C# build did not pass.", "csharp_build_failed"},
      {"The build did not pass.", "unspecified_message"},
      {"open_failed:C:\\Users\\me\\game was not found", "open_failed.withheld_path"},
      {"copy_failed:target/dir", "copy_failed.withheld_path"},
      {"code::x", "code.withheld_empty"},
      {"code:x*y", "code.withheld_charset"},
      {"bad_value:abc def", "bad_value"},
      {"first\nsecond", "first"},
  };
  for (const auto& [text, reason] : table) EXPECT_EQ(native::sanitize_event_text(text), reason) << text;
  EXPECT_EQ(native::sanitize_event_text(std::string(200, 'a')).size(), 128u);
  EXPECT_EQ(native::product_event_with_reason("x", {{"reason", "y"}, {"n", 1}}),
            (nlohmann::json{{"n", 1}, {"reason", "y"}}));
}

// A step that blocks until the test lets it go, so the gate can be watched while it runs.
struct Latch {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released{release.get_future().share()};
};

TEST_F(StartupCleanup, GateHoldsWaitersUntilTheThreadEnds) {
  StartupCleanupGate gate;
  auto latch = std::make_shared<Latch>();
  services_.prepare_local_asset_turn_scope = [latch](const fs::path&) -> common::Result<void> {
    latch->entered.set_value();
    latch->released.wait();
    return {};
  };
  auto after = std::make_shared<std::promise<void>>();
  inputs_.after_cleanup = [after] { after->set_value(); };

  ASSERT_TRUE(start_startup_cleanup(gate, inputs_, services_));
  latch->entered.get_future().wait();
  EXPECT_TRUE(gate.running());

  Transcript waiter_log;
  std::thread waiter([&] { gate.wait([&](std::string_view name) { waiter_log.add(name); }); });
  // The waiter is blocked until the step is let go.
  while (waiter_log.lines_starting("startup_cleanup_waited_on").empty()) std::this_thread::yield();
  latch->release.set_value();
  waiter.join();
  after->get_future().wait();
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(transcript_.lines_starting("marker export_recovered").size(), 1u) << "waiter released after the end";

  // Later waits return at once and write nothing.
  Transcript later_log;
  gate.wait([&](std::string_view name) { later_log.add(name); });
  EXPECT_TRUE(later_log.entries.empty());
}

TEST_F(StartupCleanup, ThrowingCleanupStillReleasesWaiters) {
  StartupCleanupGate gate;
  services_.clear_attachment_staging = [](const fs::path&) -> common::Result<void> {
    throw std::runtime_error("clean-up fault");
  };
  bool after_ran = false;
  inputs_.after_cleanup = [&after_ran] { after_ran = true; };
  ASSERT_TRUE(start_startup_cleanup(gate, inputs_, services_));
  gate.wait([](std::string_view) {});
  EXPECT_FALSE(gate.running());
  EXPECT_TRUE(transcript_.lines_starting("marker attachment_staging_cleared").empty());
  EXPECT_FALSE(after_ran);
}

}  // namespace
}  // namespace quillory::lib
