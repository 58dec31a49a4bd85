// The client id and its record beside the database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "local_state/local_client.h"
#include "local_state/settings.h"
#include "local_state/usage_data.h"
#include "local_state_fixture.h"
#include "platform/fault_seam.h"

namespace quillory::local_state::testing {
namespace {

TEST(LocalClientRecord, ParsingAcceptsOnlyWellFormedIds) {
  auto minimal = parse_local_client_file(R"({"localClientId":"local_client_"})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_FALSE(minimal->test_machine);
  EXPECT_FALSE(minimal->first_opened_at_ms.has_value());
  auto full = parse_local_client_file(R"({"other":1,"localClientId":"local_client_ab-1","testMachine":true,"firstOpenedAtMs":17})");
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->test_machine);
  EXPECT_EQ(full->first_opened_at_ms, std::optional<std::int64_t>(17));
  EXPECT_TRUE(parse_local_client_file(R"({"localClientId":"local_client_x","firstOpenedAtMs":null})").has_value());
  for (const std::string& bad :
       {std::string(R"({"localClientId":"client_x"})"),
        R"({"localClientId":"local_client_)" + std::string(52, 'a') + "\"}",
        std::string(R"({"localClientId":"local_client_a b"})"),
        std::string(R"({"localClientId":"local_client_a","testMachine":true,"testMachine":false})"),
        std::string(R"({"testMachine":true})"), std::string("[]"), std::string("{")}) {
    EXPECT_FALSE(parse_local_client_file(bad).has_value()) << bad;
  }
  EXPECT_EQ(*serialize_local_client_file({"local_client_z", true, 5}),
            R"({"localClientId":"local_client_z","testMachine":true,"firstOpenedAtMs":5})");
  EXPECT_EQ(*serialize_local_client_file({"local_client_z", false, std::nullopt}),
            R"({"localClientId":"local_client_z","testMachine":false})");
}

class LocalClientTest : public LocalStateTest {
 protected:
  std::filesystem::path record_path() const { return db_path_.parent_path() / "local-client-v1.json"; }
  std::string record_text() const {
    std::ifstream in(record_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(LocalClientTest, TwoFirstUsesStoreOneId) {
  { auto prepare = open(); }
  std::string first;
  std::string second;
  // Each side reports its failure as its text, so a lost race shows what it was.
  const auto use = [this](std::string& out) {
    auto c = open_local_state_db(db_path_);
    if (!c) {
      out = c.error().text();
      return;
    }
    auto id = read_or_create_local_client_id(*c);
    out = id ? *id : id.error().text();
  };
  std::thread a([&] { use(first); });
  std::thread b([&] { use(second); });
  a.join();
  b.join();
  EXPECT_EQ(first, second);
  EXPECT_THAT(first, ::testing::StartsWith("local_client_"));
  EXPECT_EQ(first.size(), 49u);
}

TEST_F(LocalClientTest, SyncWritesRemovesAndKeepsTheRecord) {
  auto connection = open();
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  auto record = read_local_client_file(db_path_);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->local_client_id, *read_or_create_local_client_id(connection));
  EXPECT_FALSE(record->test_machine);
  EXPECT_EQ(record->first_opened_at_ms, install_first_opened_at(db_path_));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(record_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Nothing changed: the file is left alone.
  const auto written_at = fs::last_write_time(record_path());
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  EXPECT_EQ(fs::last_write_time(record_path()), written_at);

  // A known first-opened time is kept while the id matches; the test mark is mirrored.
  std::ofstream(record_path()) << R"({"localClientId":")" << record->local_client_id
                               << R"(","firstOpenedAtMs":1234})";
  ASSERT_TRUE(write_setting(connection, "telemetry_test_machine", "1").has_value());
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  EXPECT_EQ(record_text(),
            R"({"localClientId":")" + record->local_client_id + R"(","testMachine":true,"firstOpenedAtMs":1234})");
  EXPECT_EQ(install_first_opened_at(db_path_), std::optional<std::int64_t>(1234));

  // Usage data off: removed and stays absent; on again: written with the same id.
  ASSERT_TRUE(write_setting(connection, "usage_data_off", "off").has_value());
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  EXPECT_FALSE(fs::exists(record_path()));
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  ASSERT_TRUE(delete_setting(connection, "usage_data_off").has_value());
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  EXPECT_EQ(read_local_client_file(db_path_)->local_client_id, record->local_client_id);
  // No temporary is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(db_path_.parent_path())) ++entries;
  EXPECT_LE(entries, 4u);  // database, -wal, -shm, record
}

TEST_F(LocalClientTest, AFailedReplaceKeepsTheOldRecordAndLeavesNoTemporary) {
  auto connection = open();
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  const std::string before = record_text();
  ASSERT_TRUE(write_setting(connection, "telemetry_test_machine", "1").has_value());
  {
    platform::ScopedFaults faults;
    platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
    auto synced = sync_local_client_file(connection, db_path_);
    ASSERT_FALSE(synced.has_value());
    EXPECT_THAT(synced.error().text(), ::testing::StartsWith("local_client_file_write_failed:"));
  }
  EXPECT_EQ(record_text(), before);
  for (const auto& entry : std::filesystem::directory_iterator(db_path_.parent_path())) {
    EXPECT_THAT(entry.path().filename().native(), ::testing::Not(::testing::HasSubstr(".tmp")));
  }
}

TEST_F(LocalClientTest, AnIdThatDiffersGetsANewFirstOpenedTime) {
  auto connection = open();
  std::filesystem::create_directories(record_path().parent_path());
  std::ofstream(record_path()) << R"({"localClientId":"local_client_other","firstOpenedAtMs":99})";
  ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
  auto record = read_local_client_file(db_path_);
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->local_client_id, "local_client_other");
  EXPECT_NE(record->first_opened_at_ms, std::optional<std::int64_t>(99));
}

TEST_F(LocalClientTest, RewritesKeepTheIdAndTheFirstOpenedTime) {
  auto connection = open();
  ASSERT_TRUE(write_usage_data_choice(connection, true).has_value());  // the switch syncs the file
  auto first = read_local_client_file(db_path_);
  ASSERT_TRUE(first.has_value());
  // Pin a first-opened time that no clock or file could give now, then rewrite the file.
  std::ofstream(record_path()) << R"({"localClientId":")" << first->local_client_id
                               << R"(","testMachine":false,"firstOpenedAtMs":777})";
  for (const char* mark : {"1", "0", "1"}) {
    ASSERT_TRUE(write_setting(connection, "telemetry_test_machine", mark).has_value());
    ASSERT_TRUE(sync_local_client_file(connection, db_path_).has_value());
    auto record = read_local_client_file(db_path_);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->local_client_id, first->local_client_id);
    EXPECT_EQ(record->first_opened_at_ms, std::optional<std::int64_t>(777));
    EXPECT_EQ(record->test_machine, std::string(mark) == "1");
  }
  EXPECT_EQ(record_text(), R"({"localClientId":")" + first->local_client_id +
                               R"(","testMachine":true,"firstOpenedAtMs":777})");
  // A new connection and a switch that changes nothing keep it too.
  auto again = open();
  ASSERT_TRUE(write_usage_data_choice(again, true).has_value());
  EXPECT_EQ(read_local_client_file(db_path_)->first_opened_at_ms, std::optional<std::int64_t>(777));
  EXPECT_EQ(*read_or_create_local_client_id(again), first->local_client_id);
}

}  // namespace
}  // namespace quillory::local_state::testing
