// The closed key sets of the records read beside a turn, the coordinator's failure codes and the
// play-pack path rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "turn_records/envelopes.h"
#include "turn_records/play_pack_rules.h"
#include "turn_records/record_key_sets.h"

namespace quillory::turn_records {
namespace {

std::vector<std::string> keys_of(TurnRecord record) {
  const TurnRecordKeys set = turn_record_keys(record);
  return {set.keys.begin(), set.keys.end()};
}

std::vector<std::string> with_head(std::vector<std::string> rest) {
  std::vector<std::string> keys{"v", "t", "chatId", "operationId", "seq"};
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

TEST(RecordKeySets, EveryRecordDeclaresItsKeysInOrder) {
  struct Case {
    TurnRecord record;
    std::string name;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases{
      {TurnRecord::coordinator_ask_envelope, "CoordinatorAskEnvelope", with_head({"requestId", "questions"})},
      {TurnRecord::coordinator_fact_envelope, "CoordinatorFactEnvelope", with_head({"fact", "value"})},
      {TurnRecord::coordinator_tool_envelope, "CoordinatorToolEnvelope",
       with_head({"callId", "tool", "status", "code", "detail", "reason", "argument", "fileKind", "discardUnrecorded",
                  "usageShare", "output", "exitCode", "diff", "runErrors", "parentCallId", "agent"})},
      {TurnRecord::coordinator_delta_envelope, "CoordinatorDeltaEnvelope", with_head({"text", "m"})},
      {TurnRecord::coordinator_stall_envelope, "CoordinatorStallEnvelope", with_head({"afterMs", "silence"})},
      {TurnRecord::coordinator_limits_envelope, "CoordinatorLimitsEnvelope", with_head({"ai", "status", "windows"})},
      {TurnRecord::coordinator_result_envelope, "CoordinatorResultEnvelope", with_head({"result"})},
      {TurnRecord::coordinator_thread_envelope, "CoordinatorThreadEnvelope", with_head({"threadId"})},
      {TurnRecord::coordinator_progress_envelope, "CoordinatorProgressEnvelope", with_head({"processed", "total"})},
      {TurnRecord::coordinator_ask_question_envelope, "CoordinatorAskQuestionEnvelope",
       {"key", "question", "header", "options", "detail"}},
      {TurnRecord::coordinator_agent_envelope, "CoordinatorAgentEnvelope",
       {"kind", "role", "task", "prompt", "live", "report", "background", "model", "steps", "stopped", "ms", "waiting"}},
      {TurnRecord::coordinator_own_ai_usage_window, "CoordinatorOwnAiUsageWindow",
       {"minutes", "scope", "usedPercent", "resetsAt", "limiting"}},
      {TurnRecord::coordinator_silence_evidence, "CoordinatorSilenceEvidence",
       {"notificationCount", "silentForMs", "lastNotificationMethod", "providerRequests", "activeItemType",
        "activeItemTool", "activeItemAgeMs", "lastItemType", "lastItemTool", "askOpenForMs", "suspendedMs",
        "promptReadTokens", "promptTotalTokens"}},
      {TurnRecord::coordinator_asks_evidence, "CoordinatorAsksEvidence",
       {"shown", "permissions", "questions", "permissionTools", "alwaysAllowed", "mostWaiting", "longestWaitMs",
        "unansweredAtEnd"}},
      {TurnRecord::coordinator_turn_live_state, "CoordinatorTurnLiveState",
       {"atMs", "settled", "engine", "thread", "silence", "asks", "agents", "connectorToolCalls", "askingAgent",
        "runningAgents", "threadResumeCode", "threadSaveCode"}},
      {TurnRecord::coordinator_result, "CoordinatorResult",
       {"ok", "threadId", "assistantText", "assistantMessages", "sessionTitle", "changeReach", "codexErrors",
        "codexAttempts", "appServerStart", "nextSteps", "note", "tip", "launchStep", "playWhenDone", "brief",
        "assetActionRewritten", "assetActionDropped", "assetModeObserved", "assetMode", "textStreamReconnects",
        "contextUsage", "processProof"}},
      {TurnRecord::coordinator_failure_envelope, "CoordinatorFailureEnvelope",
       {"event", "code", "lifecycleDisposition", "diagnosticCode", "phase", "retryAtUtc", "refusalText", "silence"}},
      {TurnRecord::stage_host_request, "StageHostRequest",
       {"schemaVersion", "clientNonce", "sequence", "requestId", "toolName", "requestJson", "callerJson",
        "authorityMac"}},
      {TurnRecord::operation_process_body, "OperationProcessBody",
       {"schemaVersion", "operationId", "chatId", "processGroupId", "processStartIdentity", "executablePath",
        "jobRoot", "jobRootIdentity", "journalGeneration", "rollback"}},
      {TurnRecord::operation_rollback_body, "OperationRollbackBody",
       {"projectRoot", "projectRootIdentity", "files", "createdPaths", "restoreUnbuiltProject"}},
      {TurnRecord::butler_lock, "ButlerLock", {"schemaVersion", "version", "windowsSigner", "archives"}},
      {TurnRecord::play_pack_manifest, "PlayPackManifest", {"schemaVersion", "title", "createdAt", "mainScene", "entry"}},
  };
  ASSERT_EQ(cases.size(), kTurnRecordCount);
  for (const Case& c : cases) {
    EXPECT_EQ(turn_record_keys(c.record).name, c.name);
    EXPECT_EQ(keys_of(c.record), c.keys) << c.name;
    // Every declared key is recognised as its own index.
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      auto index = recognise_turn_record_key(c.record, c.keys[i]);
      ASSERT_TRUE(index) << c.name << " " << c.keys[i];
      EXPECT_EQ(*index, i);
    }
  }
}

TEST(RecordKeySets, KeysMatchWholeBytesOnly) {
  struct Case {
    TurnRecord record;
    std::string key;
  };
  const std::vector<Case> refused{
      {TurnRecord::coordinator_delta_envelope, "Seq"},
      {TurnRecord::coordinator_delta_envelope, "seq "},
      {TurnRecord::coordinator_delta_envelope, "se"},
      {TurnRecord::coordinator_delta_envelope, "V"},
      {TurnRecord::coordinator_delta_envelope, ""},
      {TurnRecord::coordinator_agent_envelope, "mS"},
      // Keys of other records: each recogniser holds only its own set.
      {TurnRecord::coordinator_delta_envelope, "result"},
      {TurnRecord::coordinator_asks_evidence, "requestId"},
      {TurnRecord::coordinator_limits_envelope, "callId"},
      {TurnRecord::coordinator_turn_live_state, "afterMs"},
      {TurnRecord::stage_host_request, "toolname"},
      {TurnRecord::play_pack_manifest, "mainscene"},
  };
  for (const Case& c : refused) {
    auto refusal = recognise_turn_record_key(c.record, c.key);
    ASSERT_FALSE(refusal) << c.key;
    EXPECT_EQ(refusal.error().fault, common::ReadFault::unknown_key);
    EXPECT_EQ(refusal.error().key, c.key);
  }
  // Shared names are each record's own.
  EXPECT_EQ(recognise_turn_record_key(TurnRecord::coordinator_ask_envelope, "questions").value(), 6U);
  EXPECT_EQ(recognise_turn_record_key(TurnRecord::coordinator_asks_evidence, "questions").value(), 2U);
  EXPECT_EQ(recognise_turn_record_key(TurnRecord::coordinator_tool_envelope, "status").value(), 7U);
  EXPECT_EQ(recognise_turn_record_key(TurnRecord::coordinator_limits_envelope, "status").value(), 6U);

  EXPECT_EQ(recognise_turn_record_key(TurnRecord::coordinator_thread_envelope, "thread").error().words,
            "unknown field `thread`, expected one of `v`, `t`, `chatId`, `operationId`, `seq`, `threadId`");
}

// The readers refuse a record with one foreign key whole, naming the keys in declared order.
TEST(RecordKeySets, ReadersRefuseTheWholeRecord) {
  const std::string head = R"("v":1,"t":"delta","chatId":"c","operationId":"o","seq":1,"text":"hi")";
  ASSERT_TRUE(read_coordinator_delta_envelope("{" + head + "}"));
  for (const std::string_view extra : {R"("result":{})", R"("Seq":1)", R"("seq ":1)", R"("se":1)"}) {
    auto read = read_coordinator_delta_envelope("{" + head + "," + std::string(extra) + "}");
    ASSERT_FALSE(read) << extra;
    EXPECT_EQ(read.error().fault, common::ReadFault::unknown_key) << extra;
  }
  auto thread = read_coordinator_thread_envelope(
      R"({"v":1,"t":"thread","chatId":"c","operationId":"o","seq":2,"threadId":"x","extra":true})");
  ASSERT_FALSE(thread);
  EXPECT_TRUE(thread.error().message.starts_with(
      "unknown field `extra`, expected one of `v`, `t`, `chatId`, `operationId`, `seq`, `threadId` at line 1"))
      << thread.error().message;
  // An escaped name is matched as the text it stands for.
  EXPECT_TRUE(read_coordinator_delta_envelope(
      R"({"\u0076":1,"t":"delta","chatId":"c","operationId":"o","seq":1,"text":"hi"})"));
  // A tool envelope may carry its usage share.
  EXPECT_TRUE(read_coordinator_tool_envelope(
      R"({"v":1,"t":"tool","chatId":"c","operationId":"o","seq":3,"callId":"a","tool":"b","status":"done",)"
      R"("usageShare":{"percent":3}})"));
}

TEST(CoordinatorFailureCodes, OneSetForEveryReader) {
  const auto read = [](const std::string& code_json) {
    return read_coordinator_failure_envelope(R"({"event":"local_desktop_director_turn_failed","code":)" + code_json +
                                             R"(,"lifecycleDisposition":"preserve"})");
  };
  struct Case {
    std::string code_json;
    std::optional<std::string> reads_as;
  };
  const std::vector<Case> cases{
      {R"("local_director_offline")", "local_director_offline"},
      {R"( "local_director_offline")", "local_director_offline"},
      {R"({"local_director_turn_timed_out":null})", "local_director_turn_timed_out"},
      {R"("local_director_claude_code_plan_required")", "local_director_claude_code_plan_required"},
      {R"("local_director_claude_code_usage_limit")", "local_director_claude_code_usage_limit"},
      {R"("local_director_usage_limit_reached")", "local_director_usage_limit_reached"},
      {R"("local_director_rate_limited")", "local_director_rate_limited"},
      {R"("local_director_model_unavailable")", "local_director_model_unavailable"},
      {R"("LOCAL_DIRECTOR_OFFLINE")", std::nullopt},
      {R"("local_director_offline ")", std::nullopt},
      {R"("local_director_offlin")", std::nullopt},
      {R"("")", std::nullopt},
      {R"(7)", std::nullopt},
      {R"(["local_director_offline"])", std::nullopt},
      {R"({"local_director_offline":1})", std::nullopt},
      {R"({"local_director_offline":null,"local_director_cancelled":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto failure = read(c.code_json);
    ASSERT_EQ(failure.has_value(), c.reads_as.has_value()) << c.code_json;
    if (failure) {
      EXPECT_EQ(failure->code_text(), *c.reads_as) << c.code_json;
    }
  }
  auto unknown = read(R"("local_director_offlin")");
  EXPECT_EQ(unknown.error().fault, common::ReadFault::unknown_variant);
  EXPECT_NE(unknown.error().words.find("expected one of `local_director_rate_limited`, `local_director_message_too_large`"),
            std::string::npos)
      << unknown.error().words;
  EXPECT_EQ(kCoordinatorFailureCodes.size(), 49U);
}

TEST(PlayPackRules, Table) {
  for (const std::string_view safe : {"res://main.tscn", "res://levels/one.tscn", "res://a"}) {
    EXPECT_TRUE(is_safe_res_path(safe)) << safe;
  }
  for (const std::string_view unsafe :
       {"res://", "res:/main.tscn", "RES://main.tscn", "res:///main.tscn", "res://a//b.tscn", "res://./main.tscn",
        "res://a/../b.tscn", "res://levels/", "res://it's.tscn", "res://a\\b.tscn", "res://a\"b", "res://a\nb",
        "scene.tscn"}) {
    EXPECT_FALSE(is_safe_res_path(unsafe)) << unsafe;
  }
  EXPECT_FALSE(is_safe_res_path(std::string_view("res://a\0b", 9)));
  for (const std::string_view member : {"play/game.pck", "play/windows.pck", "play/data/x.bin"}) {
    EXPECT_TRUE(is_allowed_play_pack_member(member)) << member;
  }
  for (const std::string_view member : {"", "play/", "Play/game.pck", "/play/game.pck", "play/../x.pck", "play/a//b",
                                        "play/./a", "play/level.tscn", "play/level.TSCN", "play/a\\b", "play/a/"}) {
    EXPECT_FALSE(is_allowed_play_pack_member(member)) << member;
  }
  EXPECT_EQ(check_play_pack_main_scene("res://main.tscn"), std::nullopt);
  EXPECT_EQ(check_play_pack_main_scene("scene.tscn")->text(), "play_pack_main_scene_missing");
}

}  // namespace
}  // namespace quillory::turn_records
