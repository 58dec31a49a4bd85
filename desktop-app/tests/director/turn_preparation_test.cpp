#include "director/turn_preparation.h"

#include "director/director_children.h"

#include <gtest/gtest.h>

#include <fstream>

#include "director/director_fixture.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void touch_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string error_of_wait(CoordinatorChild& child) {
  auto result = try_wait_coordinator(child);
  return result ? "<ok>" : result.error().text();
}

class TurnPreparation : public ::testing::Test {
 protected:
  void SetUp() override { reset_turn_registries_for_tests(); }
  void TearDown() override { reset_turn_registries_for_tests(); }
};

TEST_F(TurnPreparation, TimeoutTable) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  const auto now = clock.now();
  struct Case {
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t ms;
  };
  for (const auto& c : std::vector<Case>{{now + 3s, 10'000},
                                         {now - 5s, 10'000},
                                         {now, 10'000},
                                         {now + 10'001ms, 10'001},
                                         {now + 12'500ms, 12'500},
                                         {now + 12'500ms + 999'999ns, 12'500},
                                         {std::chrono::steady_clock::time_point::max(),
                                          static_cast<std::uint64_t>(
                                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::time_point::max() - now)
                                                  .count())}}) {
    EXPECT_EQ(turn_timeout_ms(c.deadline), c.ms);
  }
  clock.set_wall_now(std::chrono::system_clock::time_point(1'797'501'600'123ms));
  EXPECT_EQ(unix_time_ms(), 1'797'501'600'123u);
  clock.set_wall_now(std::chrono::system_clock::time_point(-5s));
  EXPECT_EQ(unix_time_ms(), 0u);
}

TEST_F(TurnPreparation, FailuresFromCodesAndStops) {
  const auto failure = director_failure_from_code("local_director_unavailable");
  EXPECT_EQ(failure, (DirectorFailure{"local_director_unavailable", std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, false, 12}));
  EXPECT_EQ(director_failure_from_code(std::string("x")).code, "x");

  EXPECT_FALSE(check_turn_stopped(nullptr));
  auto control = std::make_shared<OperationControl>();
  EXPECT_FALSE(check_turn_stopped(control));
  EXPECT_FALSE(turn_stop_requested(control));
  EXPECT_FALSE(turn_stop_requested(std::nullopt));
  control->stop = true;
  EXPECT_EQ(check_turn_stopped(control)->code, "local_director_cancelled");
  EXPECT_TRUE(turn_stop_requested(control));
}

TEST_F(TurnPreparation, JobOwnerBesideTheProgram) {
  const fs::path base = test_support::make_temp_folder("quillory-job-owner-");
  const std::string program = (base / "quillory").string();
  auto missing = find_job_owner_program_beside(program);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "local_director_install_incomplete:job_owner_missing");
  EXPECT_TRUE(missing.error().close);
  EXPECT_FALSE(find_job_owner_program_beside(common::fail("no executable")));

  // A folder or a link of that name does not count.
  fs::create_directory(base / "quillory-job-owner");
  EXPECT_FALSE(find_job_owner_program_beside(program));
  fs::remove(base / "quillory-job-owner");
  touch_file(base / "real-owner", "#!/bin/sh\n");
  fs::create_symlink(base / "real-owner", base / "quillory-job-owner");
  EXPECT_FALSE(find_job_owner_program_beside(program));
  fs::remove(base / "quillory-job-owner");
  touch_file(base / "quillory-job-owner.exe", "");
  EXPECT_FALSE(find_job_owner_program_beside(program));

  touch_file(base / "quillory-job-owner", "#!/bin/sh\n");
  auto found = find_job_owner_program_beside(program);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, base / "quillory-job-owner");
  test_support::remove_temp_folder(base);
}

TEST_F(TurnPreparation, ExclusiveTurnsDisplaceOnlyExclusiveTurnsOfTheSameFolder) {
  register_turn_project_folder("op-a", "/games/pong", true);
  register_turn_project_folder("op-ask", "/games/pong", false);
  register_turn_project_folder("op-case", "/games/Pong", true);
  EXPECT_FALSE(take_displaced_turn("op-a"));  // folders differing in case are different folders

  register_turn_project_folder("op-b", "/games/pong", true);
  EXPECT_TRUE(take_displaced_turn("op-a"));
  EXPECT_FALSE(take_displaced_turn("op-a"));
  EXPECT_FALSE(take_displaced_turn("op-ask"));
  EXPECT_FALSE(take_displaced_turn("op-case"));
  EXPECT_FALSE(take_displaced_turn("op-b"));

  // A non-exclusive turn displaces nobody.
  register_turn_project_folder("op-ask-2", "/games/pong", false);
  EXPECT_FALSE(take_displaced_turn("op-b"));

  EXPECT_EQ(turn_project_folder("op-case")->folder, "/games/Pong");
  EXPECT_TRUE(turn_project_folder("op-b")->exclusive);
  remove_turn_project_folder("op-b");
  EXPECT_FALSE(turn_project_folder("op-b"));
  EXPECT_EQ(turn_project_folder("op-x"), std::nullopt);
  register_turn_project_folder("op-bad", fs::path("/games/\xFF"), false);
  EXPECT_EQ(turn_project_folder("op-bad")->folder, "/games/\xEF\xBF\xBD");
}

TEST_F(TurnPreparation, MilestonesKeepTheirFirstTimeOnly) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  mark_turn_milestone("op-1", "session");
  EXPECT_FALSE(turn_timing("op-1"));

  register_turn_timing("op-1");
  const auto start = clock.now();
  clock.advance(5ms);
  mark_turn_milestone("op-1", "request");
  clock.advance(5ms);
  mark_turn_milestone("op-1", "request");
  mark_turn_milestone("op-1", "spawn");
  const auto timing = turn_timing("op-1");
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->started, start);
  ASSERT_EQ(timing->milestones.size(), 2u);
  EXPECT_EQ(timing->milestones[0].name, "request");
  EXPECT_EQ(timing->milestones[0].at, start + 5ms);
  EXPECT_EQ(timing->milestones[1].name, "spawn");
  remove_turn_timing("op-1");
  EXPECT_FALSE(turn_timing("op-1"));
}

TEST_F(TurnPreparation, LaunchContextsConversationAndFileNames) {
  stash_operation_launch("op-1", {{"scene", "a"}});
  stash_operation_launch("op-1", {{"scene", "b"}});
  EXPECT_EQ(take_operation_launch("op-1"), (nlohmann::json{{"scene", "b"}}));
  EXPECT_EQ(take_operation_launch("op-1"), std::nullopt);

  std::vector<local_state::MessageRow> rows(6);
  const std::pair<const char*, const char*> messages[] = {{"user", "hi"},       {"assistant", " \n"},
                                                          {"system", "rules"},  {"assistant", "hello"},
                                                          {"User", "shouting"}, {"user", "\xE3\x80\x80"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].role = messages[i].first;
    rows[i].content = messages[i].second;
  }
  const auto conversation = select_conversation_messages(rows);
  ASSERT_EQ(conversation.size(), 2u);
  EXPECT_EQ(conversation[0], &rows[0]);
  EXPECT_EQ(conversation[1], &rows[3]);

  const std::vector<nlohmann::json> entries{{{"file", "b.gd"}}, {{"file", 3}}, "c.gd", {{"path", "x"}}, {{"file", "a.gd"}}};
  EXPECT_EQ(file_names_of_entries(entries), (std::vector<std::string>{"b.gd", "a.gd"}));
}

TEST_F(TurnPreparation, OnlyTheFirstStreamHookIsKept) {
  emit_turn_stream("nobody listens");
  std::vector<std::string> first, second;
  install_turn_stream_hook([&](std::string_view text) { first.emplace_back(text); });
  install_turn_stream_hook([&](std::string_view text) { second.emplace_back(text); });
  emit_turn_stream("chunk");
  EXPECT_EQ(first, std::vector<std::string>{"chunk"});
  EXPECT_TRUE(second.empty());
}

TEST_F(TurnPreparation, PublicationStepsSettle) {
  auto kept = settle_asset_publication_step(nlohmann::json{{"ok", true}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(**kept, (nlohmann::json{{"ok", true}}));

  auto stopped = settle_asset_publication_step(common::fail("local_director_cancelled"));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, "local_director_cancelled");

  ::testing::internal::CaptureStderr();
  auto refused = settle_asset_publication_step(common::fail("local_asset_publication_refused"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "director_asset_publication_refused:local_asset_publication_refused\n");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
}

TEST_F(TurnPreparation, WaitingOnTheCoordinatorNeverBlocks) {
  CoordinatorChild child;
  EXPECT_EQ(error_of_wait(child), "local_director_wait_failed:no child");
  auto started = platform::ChildProcess::start({"/bin/sh", {"-c", "read line; exit 3"}, std::nullopt, std::nullopt,
                                                platform::ChildStream::pipe});
  ASSERT_TRUE(started);
  child.process = std::make_shared<platform::ChildProcess>(std::move(*started));
  auto running = try_wait_coordinator(child);
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, std::nullopt);

  child.process->take_input().reset();  // end of input: the child exits
  ASSERT_TRUE(child.process->wait_for_end(5s).value_or(false));
  EXPECT_EQ(try_wait_coordinator(child).value_or(std::nullopt), 3);
  EXPECT_EQ(try_wait_coordinator(child).value_or(std::nullopt), 3);
}

}  // namespace
}  // namespace quillory::director
