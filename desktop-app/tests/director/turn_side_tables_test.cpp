// The per-turn side tables and the carrier registry: what a turn's layers put, taken out by the
// turn command in its order, once, and never seen by another turn.

#include <gtest/gtest.h>

#include <thread>

#include "director/carrier_registry.h"
#include "stage_host/project_path_locks.h"
#include "director/turn_preparation.h"
#include "director/turn_side_tables.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

class TurnSideTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_turn_registries_for_tests();
    reset_turn_side_tables_for_tests();
  }
  void TearDown() override {
    reset_turn_registries_for_tests();
    reset_turn_side_tables_for_tests();
  }

  // Everything a turn's layers put for `id`, each value marked with `tag`.
  void fill(const std::string& id, const std::string& tag) {
    TurnDiagnosticsReport report;
    report.read_error = "coordinator_report_missing:" + tag;
    store_turn_report(id, report);
    record_turn_attempt(id, TurnAttempt{tag, 1, 1});
    put_turn_item_count(id, tag.size());
    put_turn_result_copy(id, {{"tag", tag}});
    register_turn_poll_errors(id);
    start_turn_clock(id, platform::clock().now());
    put_changed_file_pairs(id, {{"res://" + tag + ".gd", "modified"}});
    add_turn_lease_overwrite(id, "res://" + tag + ".tscn", "chat " + tag);
    auto& locks = stage_host::project_path_lock_table();
    stage_host::PathLockHolder holder;
    holder.holder_key = "turn-" + id;
    std::lock_guard guard(locks.mutex);
    stage_host::record_turn_path(locks, holder, "res://b-" + tag + ".gd");
    stage_host::record_turn_path(locks, holder, "res://a-" + tag + ".gd");
  }

  // Takes every table in the turn command's order and describes what came out.
  static std::vector<std::string> take_all(const std::string& id) {
    std::vector<std::string> out;
    const auto report = take_turn_diagnostics_report(id);
    out.push_back(report ? report->read_error.value_or("?") : "none");
    const auto attempt = take_turn_attempt(id);
    out.push_back(attempt ? attempt->details.value_or("?") : "none");
    const auto items = take_turn_item_count(id);
    out.push_back(items.found ? std::to_string(items.count) : "none");
    const auto result = take_turn_result_copy(id);
    out.push_back(result ? result->dump() : "none");
    out.push_back(take_turn_poll_errors_mark(id) ? "polled" : "none");
    const auto timing = take_turn_timing(id);
    out.push_back(timing ? "timed" : "none");
    out.push_back(std::to_string(take_changed_file_pairs(id).size()) + " pairs");
    out.push_back(std::to_string(take_turn_lease_overwrites(id).size()) + " overwrites");
    std::string paths;
    for (const auto& path : take_turn_claimed_paths(id)) paths += path + ";";
    out.push_back(paths);
    out.push_back(take_project_share_mark(id) ? "shared" : "none");
    return out;
  }
};

TEST_F(TurnSideTablesTest, TakesComeOutInOrderOnceAndPerOperation) {
  fill("op-a", "a");
  fill("op-b", "bb");
  register_turn_project_folder("op-a", "/games/pong", true);
  register_turn_project_folder("op-b", "/games/pong", true);  // shares op-a's project

  EXPECT_EQ(take_all("op-a"), (std::vector<std::string>{"coordinator_report_missing:a", "a", "1", R"({"tag":"a"})",
                                                        "polled", "timed", "1 pairs", "1 overwrites",
                                                        "res://a-a.gd;res://b-a.gd;", "shared"}));
  const std::vector<std::string> nothing = {"none", "none", "none", "none", "none",
                                            "none", "0 pairs", "0 overwrites", "", "none"};
  EXPECT_EQ(take_all("op-a"), nothing);
  // The other turn's entries are untouched by the first turn's takes.
  const auto second = take_all("op-b");
  EXPECT_EQ(second[0], "coordinator_report_missing:bb");
  EXPECT_EQ(second[2], "2");
  EXPECT_EQ(second[8], "res://a-bb.gd;res://b-bb.gd;");
  EXPECT_EQ(take_all("op-b"), nothing);
  EXPECT_EQ(take_all("op-never"), nothing);
}

TEST_F(TurnSideTablesTest, TurnsOnSeveralThreadsNeverSeeEachOthersEntries) {
  std::vector<std::thread> turns;
  std::vector<std::vector<std::string>> taken(8);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    turns.emplace_back([&, i] {
      const std::string id = "op-thread-" + std::to_string(i);
      fill(id, std::string(i + 1, 'x'));
      taken[i] = take_all(id);
    });
  }
  for (auto& turn : turns) turn.join();
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i][2], std::to_string(i + 1));
    EXPECT_EQ(taken[i][3], R"({"tag":")" + std::string(i + 1, 'x') + R"("})");
  }
}

TEST_F(TurnSideTablesTest, PollErrorsOnlyRiseAndOnlyForRegisteredTurns) {
  raise_turn_poll_errors("op-unknown", 5);
  EXPECT_EQ(read_turn_poll_errors("op-unknown"), std::nullopt);
  EXPECT_FALSE(take_turn_poll_errors_mark("op-unknown"));

  register_turn_poll_errors("op-1");
  raise_turn_poll_errors("op-1", 4);
  raise_turn_poll_errors("op-1", 2);
  EXPECT_EQ(read_turn_poll_errors("op-1"), 4u);
  raise_turn_poll_errors("op-1", 0xFFFF'FFFFu);
  EXPECT_EQ(read_turn_poll_errors("op-1"), 0xFFFF'FFFFu);
  EXPECT_TRUE(take_turn_poll_errors_mark("op-1"));
  raise_turn_poll_errors("op-1", 9);  // after the turn has settled
  EXPECT_FALSE(take_turn_poll_errors_mark("op-1"));
}

TEST_F(TurnSideTablesTest, LeaseOverwritesStopAt512) {
  for (int i = 0; i < 513; ++i) add_turn_lease_overwrite("op-1", "res://f" + std::to_string(i), "holder");
  const auto pairs = take_turn_lease_overwrites("op-1");
  ASSERT_EQ(pairs.size(), 512u);
  EXPECT_EQ(pairs.back().first, "res://f511");
}

TEST_F(TurnSideTablesTest, ReportsAreStoredWholeAndDetailsMakeAnEntry) {
  store_turn_report("op-1", TurnDiagnosticsReport{});  // an empty report is not stored
  EXPECT_EQ(take_turn_diagnostics_report("op-1"), std::nullopt);

  set_turn_report_details("op-1", {{"silentForMs", 10}});
  auto report = take_turn_diagnostics_report("op-1");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->failure_details, (nlohmann::json{{"silentForMs", 10}}));
  EXPECT_FALSE(report->read_error);

  set_turn_report_details("op-1", 1);
  TurnDiagnosticsReport replacement;
  replacement.cleanup_note = "held";
  store_turn_report("op-1", replacement);
  EXPECT_EQ(take_turn_diagnostics_report("op-1"), replacement);
}

TEST_F(TurnSideTablesTest, AttemptIsReadWithoutTakingIt) {
  record_turn_attempt("op-1", TurnAttempt{std::nullopt, 2, 1});
  EXPECT_EQ(read_turn_attempt("op-1"), (TurnAttempt{std::nullopt, 2, 1}));
  EXPECT_EQ(take_turn_attempt("op-1"), (TurnAttempt{std::nullopt, 2, 1}));
  EXPECT_EQ(read_turn_attempt("op-1"), std::nullopt);
}

TEST(TurnCarrierTest, FirstMatchingSelectionWins) {
  struct Case {
    TurnAgentSelection selection;
    std::string_view carrier;
  };
  const std::vector<Case> cases = {
      {{true, true, true, true, true}, "local"},
      {{false, true, true, true, false}, "claude"},
      {{false, false, true, true, false}, "api_key"},
      {{false, false, false, true, false}, "chatgpt"},
      {{false, false, false, false, true}, "chatgpt"},
      {{false, false, false, false, false}, "hosted"},
  };
  for (const auto& c : cases) EXPECT_EQ(turn_carrier_text(choose_turn_carrier(c.selection)), c.carrier);
  EXPECT_EQ(turn_carrier_text(TurnCarrier::external), "external");
}

TEST(TurnCarrierTest, GuardRemovesTheEntryAndLeavesOthers) {
  EXPECT_EQ(registered_turn_carrier("op-carrier-1"), std::nullopt);
  {
    auto first = register_turn_carrier({false, true, false, false, false}, "op-carrier-1");
    auto second = register_turn_carrier({}, "op-carrier-2");
    EXPECT_EQ(registered_turn_carrier("op-carrier-1"), TurnCarrier::claude);
    {
      auto moved = std::move(second);
      EXPECT_EQ(registered_turn_carrier("op-carrier-2"), TurnCarrier::hosted);
    }
    EXPECT_EQ(registered_turn_carrier("op-carrier-2"), std::nullopt);
    EXPECT_EQ(registered_turn_carrier("op-carrier-1"), TurnCarrier::claude);
  }
  EXPECT_EQ(registered_turn_carrier("op-carrier-1"), std::nullopt);
}

TEST(TurnCarrierTest, ResultCellReadsAsACopy) {
  JsonResultCell cell;
  EXPECT_EQ(read_json_result_cell(cell), std::nullopt);
  cell.value = nlohmann::json{{"published", {1, 2}}};
  auto copy = read_json_result_cell(cell);
  ASSERT_TRUE(copy);
  (*copy)["published"].push_back(3);
  EXPECT_EQ(cell.value, (nlohmann::json{{"published", {1, 2}}}));
}

}  // namespace
}  // namespace quillory::director
