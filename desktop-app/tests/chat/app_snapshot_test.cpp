// The application snapshot on real state databases and real game folders.

#include "chat/app_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "chat/chat_rows.h"
#include "chat/snapshot_fixture.h"
#include "local_state/chat_marks.h"
#include "platform/clock.h"

namespace quillory::chat {
namespace {

using testing::must;
using testing::SnapshotTest;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes;
}

std::vector<std::string> step_names(const AppSnapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, ms] : snapshot.read_steps) names.push_back(name);
  return names;
}

std::vector<std::string> message_ids(const AppSnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& message : snapshot.messages) ids.push_back(message.id);
  return ids;
}

dispatch::ProjectCompatibilityScan stage_scan(std::optional<std::string> identity, bool managed = true) {
  dispatch::ProjectCompatibilityScan scan;
  scan.overall = "supported";
  scan.capability = "stage";
  scan.stage_managed = managed;
  scan.project_identity = std::move(identity);
  return scan;
}

ProjectScanner scanner_of(dispatch::ProjectCompatibilityScan report) {
  return [report](const path_policy::ProjectRoot&) -> common::Result<native::ProjectCompatibilityScan> {
    return native::ProjectCompatibilityScan{report, false};
  };
}

TEST_F(SnapshotTest, WithoutChatsMatchesTheGoldenTheInterfaceChecks) {
  platform::FakeClock clock;
  platform::ScopedClockOverride fake(clock);
  auto snapshot = build({.full = true});
  EXPECT_EQ(step_names(snapshot), (std::vector<std::string>{"chats", "turns"}));
  EXPECT_EQ(snapshot.read_steps.at("chats"), 0u);
  EXPECT_EQ(must(encode_app_snapshot(snapshot)),
            read_text(fs::path(QUILLORY_INTERFACE_GOLDENS_DIR) / "app_snapshot_no_chats.json"));
}

TEST(SnapshotEncoding, AChatWithEveryOptionalNullMatchesTheGoldenTheInterfaceChecks) {
  AppSnapshot snapshot;
  snapshot.version = "3.7.8";
  local_state::ChatRow chat;
  chat.id = "chat_1";
  chat.title = "First game";
  chat.folder_path = "/games/first";
  chat.folder_filesystem_identity = path_policy::FilesystemIdentity::unix_variant(0x10, 0x20);
  chat.created_at = "2026-01-01T00:00:00+00:00";
  chat.updated_at = "2026-01-01T00:00:01+00:00";
  snapshot.chats = {chat};
  snapshot.active_chat = chat;
  ChatMessage message;
  message.id = "msg_1";
  message.chat_id = "chat_1";
  message.role = "user";
  message.content = "Make a platformer";
  message.created_at = "2026-01-01T00:00:01+00:00";
  message.attachments = std::vector<local_state::MessageAttachment>{};
  snapshot.messages = {message};
  snapshot.active_chat_folder_status = "missing";
  snapshot.active_project_read = true;
  snapshot.read_steps = {{"chats", 1}, {"folder", 0}, {"open", 0}, {"repairable", 0}, {"turns", 2}};
  snapshot.active_chat_set_aside = {{"asset_import", "local_asset_recovery_failed", "2026-01-01T00:00:00+00:00", {}}};
  snapshot.chat_last_asked_at = {{"chat_1", "2026-01-01T00:00:01+00:00"}};
  snapshot.chats_running_agents = {{"chat_1", 2}};
  snapshot.agent_overwrites = {{"chat_1", {{"call_1", {{"res://a.gd", "Builder"}}}}}};
  EXPECT_EQ(must(encode_app_snapshot(snapshot)),
            read_text(fs::path(QUILLORY_INTERFACE_GOLDENS_DIR) / "app_snapshot_one_chat.json"));
}

TEST(ChatRows, EveryOptionalIsNullAndTheDeletionIsReported) {
  local_state::ChatRow chat;
  chat.id = "chat_1";
  chat.title = "A \"quoted\" game";
  chat.folder_path = "/games/a";
  chat.folder_filesystem_identity = path_policy::FilesystemIdentity::windows_variant(0x1f, {0x01});
  chat.created_at = "2026-01-01T00:00:00+00:00";
  chat.updated_at = "2026-01-02T00:00:00+00:00";
  EXPECT_EQ(must(encode_chat_row(chat)),
            R"({"id":"chat_1","title":"A \"quoted\" game","folderPath":"/games/a",)"
            R"("folderFilesystemIdentity":"windows-v1:000000000000001f:01000000000000000000000000000000",)"
            R"("createdAt":"2026-01-01T00:00:00+00:00","updatedAt":"2026-01-02T00:00:00+00:00",)"
            R"("appServerThreadId":null,"projectIdentity":null,"modelKey":null,"reasoningEffort":null,)"
            R"("permissionMode":null})");
  EXPECT_EQ(must(encode_chat_delete_report(ChatDeleteReport{{}, "pending"})),
            R"({"schemaVersion":"quillory.localChatDelete.v1","deletedChatIds":[],"historyCleanup":"pending"})");
  EXPECT_EQ(chats_deleted_payload({"chat_b", "chat_a"}).dump(), R"({"chatIds":["chat_b","chat_a"]})");
  chat.title = "bad \xff";
  EXPECT_FALSE(encode_chat_row(chat).has_value());
}

TEST_F(SnapshotTest, FullChatsOnlyAndIncrementalSnapshots) {
  // A few milliseconds apart, so that the times alone order the chats and messages.
  const auto apart = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  auto older = make_chat("older");
  auto first = post(older, "one");
  apart();
  auto second = post(older, "two");
  apart();
  auto newer = make_chat("newer");
  auto third = post(newer, "three");

  // An unknown chat id falls back to the newest chat, without an error.
  auto fallback = build({.chat_id = "chat_missing", .full = false});
  ASSERT_TRUE(fallback.active_chat);
  EXPECT_EQ(fallback.active_chat->id, newer.id);
  EXPECT_EQ(message_ids(fallback), (std::vector<std::string>{third.id}));
  EXPECT_EQ(step_names(fallback), (std::vector<std::string>{"chats", "turns"}));
  EXPECT_FALSE(fallback.active_project_read);
  EXPECT_FALSE(fallback.active_chat_folder_status);

  auto full = build({.chat_id = older.id, .full = true});
  EXPECT_EQ(full.chats.size(), 2u);
  EXPECT_EQ(message_ids(full), (std::vector<std::string>{first.id, second.id}));
  EXPECT_EQ(full.active_chat_folder_status, "ok");
  EXPECT_TRUE(full.active_project_read);
  // The compatibility scanner is not built: no scan, and the rights check cannot bind.
  EXPECT_FALSE(full.active_chat_capability);
  EXPECT_EQ(full.active_chat_repairable, false);
  EXPECT_FALSE(full.active_chat_playable);
  EXPECT_EQ(full.asset_rights, (AssetRights{"provenance_conflict", 1}));
  EXPECT_EQ(step_names(full),
            (std::vector<std::string>{"chats", "contract", "folder", "open", "recovery", "repairable", "rights", "scan",
                                      "turns"}));

  const auto incremental = [&](std::optional<std::string> anchor, std::vector<KnownMessage> known) {
    return message_ids(build({.chat_id = older.id, .messages_after = MessagesAfter{std::move(anchor), std::move(known)}}));
  };
  EXPECT_EQ(incremental("msg_missing", {}), (std::vector<std::string>{first.id, second.id}));
  EXPECT_EQ(incremental("msg_missing", {{second.id, second.revision}}), (std::vector<std::string>{first.id}));
  EXPECT_EQ(incremental(first.id, {{second.id, second.revision}}), (std::vector<std::string>{}));
  EXPECT_EQ(incremental(first.id, {{second.id, second.revision + 1}}), (std::vector<std::string>{second.id}));
  EXPECT_EQ(incremental(std::nullopt, {{first.id, first.revision}}), (std::vector<std::string>{second.id}));
}

TEST_F(SnapshotTest, AMissingFolderAndAFolderReplacedAtItsPath) {
  auto gone = make_chat("gone");
  fs::remove_all(gone.folder_path);
  auto missing = build({.chat_id = gone.id, .full = true});
  EXPECT_EQ(missing.active_chat_folder_status, "missing");
  EXPECT_FALSE(missing.active_chat_repairable);
  EXPECT_FALSE(missing.active_chat_unbuilt);
  EXPECT_FALSE(missing.active_chat_director_enabled);
  EXPECT_EQ(missing.asset_rights, AssetRights{});
  EXPECT_EQ(step_names(missing), (std::vector<std::string>{"chats", "folder", "open", "repairable", "turns"}));

  // Another folder at the very same path (the first one still exists elsewhere).
  auto replaced = make_chat("replaced");
  fs::rename(replaced.folder_path, replaced.folder_path + "-moved");
  fs::create_directories(replaced.folder_path);
  auto changed = build({.chat_id = replaced.id, .full = true}, scanner_of(stage_scan("p1")));
  EXPECT_EQ(changed.active_chat_folder_status, "identity_changed");
  EXPECT_FALSE(changed.active_chat_capability);
  EXPECT_FALSE(changed.active_chat_repairable);
  EXPECT_FALSE(changed.active_chat_playable);
  EXPECT_EQ(changed.asset_rights, AssetRights{});
}

TEST(AssessChatCapability, Table) {
  struct Case {
    dispatch::ProjectCompatibilityScan scan;
    std::optional<std::string> identity;
    ChatCapability expected;
  };
  auto native = stage_scan(std::nullopt, false);
  native.capability = "native";
  auto unsupported_native = native;
  unsupported_native.overall = "partial";
  auto empty_stage = stage_scan(std::nullopt, false);
  empty_stage.empty_project = true;
  auto stage_finding = native;
  stage_finding.findings.push_back(dispatch::CompatibilityFinding{.id = "stage.x", .category = "stage"});
  const std::vector<Case> cases = {
      {stage_scan("p1"), "p1", {"stage", true, true}},
      {stage_scan("p2"), "p1", {"inspect", false, false}},
      {stage_scan(std::nullopt), "p1", {"inspect", false, false}},
      {stage_scan("p1", false), "p1", {"inspect", false, false}},
      {native, std::nullopt, {"native", true, true}},
      {unsupported_native, std::nullopt, {"native", false, true}},
      {stage_finding, std::nullopt, {"native", true, false}},
      {stage_scan("p1"), std::nullopt, {"stage", true, false}},
      {empty_stage, std::nullopt, {"stage", false, true}},
      {native, "p1", {"inspect", false, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(assess_chat_capability(cases[i].scan, cases[i].identity), cases[i].expected) << "case " << i;
  }
}

TEST_F(SnapshotTest, TheScanAdoptsOrReleasesTheFoldersProjectIdentity) {
  auto plain = make_chat("adopt");
  auto adopted = build({.chat_id = plain.id, .full = true}, scanner_of(stage_scan("proj_1")));
  ASSERT_TRUE(adopted.active_chat);
  EXPECT_EQ(adopted.active_chat->project_identity, "proj_1");
  EXPECT_FALSE(adopted.chats.front().project_identity);
  EXPECT_EQ(must(local_state::get_chat(db(), plain.id))->project_identity, "proj_1");
  EXPECT_EQ(adopted.active_chat_capability, "stage");
  EXPECT_EQ(adopted.active_chat_director_enabled, true);
  EXPECT_EQ(adopted.active_chat_repairable, true);
  // Playable: the scan confirms the identity, the namespace check settles it.
  EXPECT_EQ(adopted.active_chat_playable, false);

  auto other = stage_scan("proj_2");
  auto mismatched = build({.chat_id = plain.id, .full = true}, scanner_of(other));
  EXPECT_EQ(mismatched.active_chat_capability, "inspect");
  EXPECT_EQ(mismatched.active_chat_playable, false);
  EXPECT_EQ(mismatched.active_chat_director_enabled, false);

  auto native = stage_scan(std::nullopt, false);
  native.capability = "native";
  auto released = build({.chat_id = plain.id, .full = true}, scanner_of(native));
  EXPECT_FALSE(released.active_chat->project_identity);
  EXPECT_FALSE(must(local_state::get_chat(db(), plain.id))->project_identity);
  EXPECT_EQ(released.active_chat_playable, true);
  EXPECT_EQ(step_names(released), (std::vector<std::string>{"chats", "contract", "folder", "identity", "open", "playable",
                                                            "recovery", "repairable", "rights", "scan", "turns"}));

  // A turn pending on the folder keeps the identity.
  auto held = make_chat("held", "proj_3");
  start_turn(held);
  auto kept = build({.chat_id = held.id, .full = true}, scanner_of(native));
  EXPECT_EQ(kept.active_chat->project_identity, "proj_3");
}

TEST_F(SnapshotTest, AskingAndRunningAgentsFromTheLiveTurnFiles) {
  struct Case {
    std::string extra;
    bool asking;
    std::optional<std::string> agent;
    std::optional<std::uint32_t> running;
  };
  const std::string two_byte = [] {
    std::string text;
    for (int i = 0; i < 160; ++i) text += "\xc3\xa9";
    return text;
  }();
  const std::vector<Case> cases = {
      {R"(,"askingAgent":")" + std::string(480, 'a') + R"(","silence":{"askOpenForMs":1})", true, std::string(480, 'a'), std::nullopt},
      {R"(,"askingAgent":")" + std::string(481, 'a') + R"(","silence":{"askOpenForMs":1})", true, std::nullopt, std::nullopt},
      {R"(,"askingAgent":"a\nb","silence":{"askOpenForMs":1})", true, std::nullopt, std::nullopt},
      {R"(,"askingAgent":")" + two_byte + R"(","silence":{"askOpenForMs":1})", true, two_byte, std::nullopt},
      {R"(,"askingAgent":"builder")", false, std::nullopt, std::nullopt},
      {R"(,"runningAgents":0)", false, std::nullopt, std::nullopt},
      {R"(,"runningAgents":1)", false, std::nullopt, 1u},
      {R"(,"runningAgents":999)", false, std::nullopt, 999u},
      {R"(,"runningAgents":1000)", false, std::nullopt, std::nullopt},
      {R"(,"runningAgents":5,"settled":true)", false, std::nullopt, std::nullopt},
  };
  std::vector<std::string> chat_ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto chat = make_chat("live" + std::to_string(i));
    chat_ids.push_back(chat.id);
    // The live state file names the silence record once; a case's own silence replaces it.
    std::string extra = cases[i].extra;
    std::string text = R"({"atMs":1)" + (extra.find("silence") == std::string::npos ? R"(,"silence":{})" : std::string()) + extra + "}";
    write_file(support_ / "director-turn-live-v1" / (start_turn(chat) + ".json"), text);
  }
  auto snapshot = build({});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& id = chat_ids[i];
    const bool asking = std::find(snapshot.chats_asking.begin(), snapshot.chats_asking.end(), id) != snapshot.chats_asking.end();
    EXPECT_EQ(asking, cases[i].asking) << "case " << i;
    const auto agent = snapshot.chats_asking_agents.find(id);
    EXPECT_EQ(agent == snapshot.chats_asking_agents.end() ? std::nullopt : std::optional(agent->second), cases[i].agent)
        << "case " << i;
    const auto running = snapshot.chats_running_agents.find(id);
    EXPECT_EQ(running == snapshot.chats_running_agents.end() ? std::nullopt : std::optional(running->second),
              cases[i].running)
        << "case " << i;
  }
  EXPECT_EQ(snapshot.chats_building.size(), cases.size());

  // Without a support folder no live file is read.
  auto unsupported = must(build_app_snapshot({.db_path = db_path_}));
  EXPECT_TRUE(unsupported.chats_asking.empty());
  EXPECT_TRUE(unsupported.chats_running_agents.empty());
}

TEST_F(SnapshotTest, AFailingSideReadEmptiesOnlyItsOwnMap) {
  auto chat = make_chat("marks");
  ASSERT_TRUE(local_state::write_chat_pin(db(), chat.id, true));
  ASSERT_TRUE(local_state::write_chat_archive(db(), chat.id, true));
  ASSERT_TRUE(local_state::write_chat_turn_mode(db(), chat.id, true));
  write_file(support_ / "recovery-set-aside-v1" / "notices" /
                 ([&] {
                   std::string name = path_policy::format_filesystem_identity(chat.folder_filesystem_identity);
                   std::replace(name.begin(), name.end(), ':', '-');
                   return name + ".json";
                 }()),
             R"([{"kind":"asset_import","code":"local_asset_recovery_failed","at":"2026-01-01T00:00:00+00:00"}])");
  auto before = build({});
  EXPECT_EQ(before.chat_pinned_at.size(), 1u);
  EXPECT_EQ(before.active_chat_set_aside,
            (std::vector<assets::SetAsideNotice>{{"asset_import", "local_asset_recovery_failed", "2026-01-01T00:00:00+00:00", {}}}));

  ASSERT_TRUE(local_state::execute_statement(db(), "DROP TABLE chat_pins", {}));
  auto after = build({});
  EXPECT_TRUE(after.chat_pinned_at.empty());
  EXPECT_EQ(after.chat_archived_at.size(), 1u);
  EXPECT_EQ(after.chats_on_ask, (std::vector<std::string>{chat.id}));
  EXPECT_EQ(after.chats.size(), 1u);
}

TEST(ReadSteps, WholeMillisecondsHeldAtTheTop) {
  std::map<std::string, std::uint64_t> steps;
  add_step_time(steps, "chats", std::chrono::nanoseconds(1'999'999));
  add_step_time(steps, "chats", std::chrono::milliseconds(3));
  EXPECT_EQ(steps.at("chats"), 4u);
  steps["turns"] = std::numeric_limits<std::uint64_t>::max() - 1;
  add_step_time(steps, "turns", std::chrono::seconds(1));
  EXPECT_EQ(steps.at("turns"), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace quillory::chat
