// A process killed while it commits messages loses nothing that it was told was committed,
// and leaves a database that passes SQLite's integrity check.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "local_state/messages.h"
#include "local_state_fixture.h"
#include "support/child_process.h"

namespace quillory::local_state::testing {
namespace {

std::vector<std::string> report_lines(const std::filesystem::path& report) {
  std::vector<std::string> lines;
  std::ifstream in(report);
  std::string line;
  // A line without its newline was cut by the kill before the id was fully reported.
  while (std::getline(in, line)) {
    if (!in.eof()) lines.push_back(line);
  }
  return lines;
}

class CrashTest : public LocalStateTest {};

TEST_F(CrashTest, KilledWritersLoseNoCommittedMessage) {
  std::string chat_id;
  {
    auto connection = open();
    chat_id = make_chat(connection).id;
  }
  const std::filesystem::path report = folder_ / "committed.txt";
  std::mt19937 random(20260101);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  std::size_t reported = 0;
  while (kills < 30 && std::chrono::steady_clock::now() < deadline) {
    auto child = test_support::ChildProcess::spawn(QUILLORY_LOCAL_STATE_CRASH_CHILD,
                                                   {db_path_.string(), chat_id, report.string()}, {});
    ASSERT_GT(child.pid(), 0);
    // Wait for the child to be committing, then kill it at an arbitrary moment.
    const auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (report_lines(report).size() <= reported && std::chrono::steady_clock::now() < wait_until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)));
    child.kill_hard();
    EXPECT_EQ(child.wait(), 128 + 9);
    ++kills;
    reported = report_lines(report).size();
  }
  RecordProperty("kills", kills);
  RecordProperty("reported_commits", static_cast<int>(reported));
  EXPECT_GE(kills, 5);
  ASSERT_GT(reported, 0u);

  auto connection = open();
  auto check = connection.database().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.has_value());
  ASSERT_TRUE(*check->step());
  EXPECT_EQ(check->column_text(0), "ok");
  ASSERT_OK_AND_ASSIGN(messages, list_chat_messages(connection, chat_id));
  std::set<std::string> stored;
  for (const MessageRow& message : messages) stored.insert(message.id);
  for (const std::string& id : report_lines(report)) EXPECT_TRUE(stored.contains(id)) << id;
  // At most the one commit per kill that finished but was not yet reported is extra.
  EXPECT_LE(stored.size(), reported + static_cast<std::size_t>(kills));
}

}  // namespace
}  // namespace quillory::local_state::testing
