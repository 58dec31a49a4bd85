#include "director/agent_file_leases.h"

#include <gtest/gtest.h>

#include "director/turn_output_fixture.h"
#include "director/turn_tool_events.h"

namespace quillory::director {
namespace {

using turn_records::AgentActivity;
using turn_records::CoordinatorToolCall;
using turn_records::HeldPathEntry;
using turn_records::ToolCallStatus;

CoordinatorToolCall file_change(std::string detail, std::optional<std::string> parent = std::nullopt) {
  static int next = 0;
  CoordinatorToolCall event;
  event.call_id = "fc-" + std::to_string(next++);
  event.tool = "file_change";
  event.status = ToolCallStatus::done;
  event.detail = std::move(detail);
  event.parent_call_id = std::move(parent);
  return event;
}

std::string lines_of(std::size_t count, const std::string& stem) {
  std::string detail;
  for (std::size_t i = 0; i < count; ++i) detail += stem + std::to_string(i) + ".gd\n";
  return detail;
}

class AgentFileLeases : public testing::TurnOutputTest {
 protected:
  void SetUp() override {
    TurnOutputTest::SetUp();
    project_ = (folder_ / "Game").string();
    start(state_);
  }

  // The turn works on this test's project; a sub-agent `call` with `role` is known to it.
  void start(const TurnOutputState& state) { register_turn_project_folder(state.turn.turn_key, project_, false); }
  void sub_agent(const TurnOutputState& state, const std::string& call, std::optional<std::string> parent,
                 std::optional<std::string> role) {
    record_agent_call(state.turn.turn_key, call, std::move(parent), std::move(role));
  }

  std::optional<stage_host::AgentFileLease> lease(const std::string& key) {
    auto& table = stage_host::project_path_lock_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.leases.find({project_, key});
    if (found == table.leases.end()) return std::nullopt;
    return found->second;
  }
  std::size_t turn_path_count(const TurnOutputState& state) {
    auto& table = stage_host::project_path_lock_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.turn_paths.find("turn-" + state.turn.turn_key);
    return found == table.turn_paths.end() ? 0 : found->second.size();
  }

  // Applies the change and answers what it wrote on standard error.
  std::string apply(const TurnOutputState& state, const CoordinatorToolCall& event) {
    ::testing::internal::CaptureStderr();
    apply_file_change_leases(state, event);
    return ::testing::internal::GetCapturedStderr();
  }

  std::string project_;
};

TEST(CanonicalProjectPathKey, EverySpellingOfOneFileGivesOneKey) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"b.gd", "b.gd"},
      {"./b.gd", "b.gd"},
      {"a/../b.gd", "b.gd"},
      {"a//b.gd", "a/b.gd"},
      {"res://scripts\\Player.gd", "scripts/Player.gd"},
      {"/scripts/Player.gd", "scripts/Player.gd"},
      {"  ./scripts/./Player.gd  ", "scripts/Player.gd"},
      {"A.gd", "A.gd"},
      {"a.gd", "a.gd"},
      {"a/b/../../c.gd", "c.gd"},
      {"scenes/", "scenes"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"res://../x", std::nullopt},
      {"..", std::nullopt},
      {"user://save.cfg", std::nullopt},
      {"scripts/http://x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto key = canonical_project_path_key(c.text);
    ASSERT_EQ(key.has_value(), c.key.has_value()) << c.text;
    if (!key) continue;
    EXPECT_EQ(key->key, *c.key) << c.text;
    EXPECT_EQ(key->display, "res://" + *c.key) << c.text;
  }
}

TEST_F(AgentFileLeases, TheMainAgentTakesAndRetakesItsFiles) {
  EXPECT_EQ(apply(state_, file_change("res://Player.gd\n\n   \nuser://x.cfg\n../out.gd")), "");
  EXPECT_EQ(apply(state_, file_change("./Player.gd")), "");
  const auto held = lease("Player.gd");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->label, "Quillory");
  EXPECT_EQ(held->role, "main agent");
  EXPECT_EQ(held->turn, "turn-" + state_.turn.turn_key);
  EXPECT_FALSE(held->parent_call_id);
  EXPECT_FALSE(lease("player.gd")) << "letter case tells files apart";
  EXPECT_EQ(turn_path_count(state_), 1u);
  EXPECT_TRUE(take_held_path_notices(state_.turn.turn_key).empty());
}

TEST_F(AgentFileLeases, TheMainAgentAfterASubAgentIsAnOverwrite) {
  sub_agent(state_, "P", std::nullopt, "builder");
  EXPECT_EQ(apply(state_, file_change("a/../b.gd", "P")), "");
  EXPECT_EQ(apply(state_, file_change("b.gd")),
            "agent_lease_overwritten chat=" + chat_id_ + " writer=turn path=res://b.gd held_by=the builder agent\n");

  const auto held = lease("b.gd");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->label, "the builder agent");
  EXPECT_EQ(held->parent_call_id, "P");
  const auto notices = take_held_path_notices(state_.turn.turn_key);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].path, "res://b.gd");
  EXPECT_EQ(notices[0].held_by, "the builder agent");
  EXPECT_TRUE(take_held_path_notices(state_.turn.turn_key).empty()) << "taken once";
}

TEST_F(AgentFileLeases, ADescendantTakesTheFileAndAnUnrelatedSubAgentDoesNot) {
  sub_agent(state_, "P", std::nullopt, "builder");
  sub_agent(state_, "M", std::string("P"), std::nullopt);
  sub_agent(state_, "Q", std::string("M"), "Tester agent");
  sub_agent(state_, "R", std::nullopt, "artist");
  EXPECT_EQ(apply(state_, file_change("main.gd", "P")), "");
  EXPECT_EQ(apply(state_, file_change("main.gd", "Q")), "");
  auto held = lease("main.gd");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->label, "the Tester agent");
  EXPECT_EQ(held->role, "Tester agent");
  EXPECT_EQ(held->parent_call_id, "Q");

  // A sub-agent without a role of its own: "agent", named as another agent.
  sub_agent(state_, "S", std::string("Q"), std::nullopt);
  EXPECT_EQ(apply(state_, file_change("main.gd", "S")), "");
  EXPECT_EQ(lease("main.gd")->role, "agent");
  EXPECT_EQ(lease("main.gd")->label, "another agent");

  EXPECT_EQ(apply(state_, file_change("main.gd", "R")),
            "agent_lease_overwritten chat=" + chat_id_ + " writer=R path=res://main.gd held_by=another agent\n");
  EXPECT_EQ(lease("main.gd")->parent_call_id, "S");
  // The main agent's file is anyone's in the same turn.
  EXPECT_EQ(apply(state_, file_change("free.gd")), "");
  EXPECT_EQ(apply(state_, file_change("free.gd", "R")), "");
  EXPECT_EQ(lease("free.gd")->parent_call_id, "R");
}

TEST_F(AgentFileLeases, AnotherChatsTurnOverwritesWhateverItsParent) {
  EXPECT_EQ(apply(state_, file_change("shared.gd")), "");
  TurnOutputState other = make_state(make_chat());
  start(other);
  sub_agent(other, "P", std::nullopt, "builder");
  EXPECT_NE(apply(other, file_change("shared.gd", "P")).find("held_by=Quillory"), std::string::npos);
  EXPECT_NE(apply(other, file_change("shared.gd")).find("writer=turn"), std::string::npos);
  EXPECT_EQ(lease("shared.gd")->turn, "turn-" + state_.turn.turn_key);
  EXPECT_EQ(take_held_path_notices(other.turn.turn_key).size(), 2u);

  const auto summary = summarize_lease_overwrites();
  ASSERT_TRUE(summary.contains(other.chat_id));
  // Only sub-agents' overwrites are summed up.
  EXPECT_EQ(summary.at(other.chat_id).size(), 1u);
  EXPECT_EQ(summary.at(other.chat_id).at("P"),
            (std::vector<std::pair<std::string, std::string>>{{"res://shared.gd", "Quillory"}}));
}

TEST_F(AgentFileLeases, ATurnWithoutAProjectFolderLeasesNothing) {
  TurnOutputState loose = make_state(chat_id_);
  EXPECT_EQ(apply(loose, file_change("loose.gd")), "");
  EXPECT_EQ(apply(state_, file_change("")), "");
  EXPECT_FALSE(lease("loose.gd"));
  EXPECT_EQ(turn_path_count(loose), 0u);
}

TEST_F(AgentFileLeases, NoticesStopAt512AndTurnPathsAt4096) {
  sub_agent(state_, "P", std::nullopt, "builder");
  EXPECT_EQ(apply(state_, file_change(lines_of(513, "held/f"), "P")), "");
  const std::string logged = apply(state_, file_change(lines_of(513, "held/f")));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 513);
  EXPECT_EQ(take_held_path_notices(state_.turn.turn_key).size(), kMaxHeldPathNotices);
  EXPECT_EQ(summarize_lease_overwrites().count(chat_id_), 0u) << "the main agent's overwrites are not summed up";

  TurnOutputState big = make_state(chat_id_);
  start(big);
  EXPECT_EQ(apply(big, file_change(lines_of(4097, "many/f"))), "");
  EXPECT_EQ(turn_path_count(big), 4096u);
  EXPECT_TRUE(lease("many/f4096.gd")) << "leased all the same";
}

TEST_F(AgentFileLeases, ADoneFileChangeStepTakesLeasesThroughTheToolEvents) {
  CoordinatorToolCall running = file_change("stepped.gd");
  running.status = ToolCallStatus::running;
  apply_tool_event(state_, running);
  EXPECT_FALSE(lease("stepped.gd"));
  CoordinatorToolCall done = running;
  done.status = ToolCallStatus::done;
  apply_tool_event(state_, done);
  EXPECT_TRUE(lease("stepped.gd"));
}

}  // namespace
}  // namespace quillory::director
