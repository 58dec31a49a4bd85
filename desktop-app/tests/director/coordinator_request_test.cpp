#include "director/coordinator_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillory::director {
namespace {

std::string written(const CoordinatorTurnRequest& request) {
  auto bytes = write_coordinator_turn_request(request);
  if (!bytes) return "<error>" + bytes.error().text();
  return std::string(bytes->view());
}

CoordinatorTurnRequest minimal() {
  CoordinatorTurnRequest r;
  r.server_url = "https://quillory.example";
  r.local_client_id = "client-1";
  r.chat_id = "chat-1";
  r.selected_project_root_path = "/games/pong";
  r.support_root_path = "/support/turns";
  r.app_support_root_path = "/support";
  r.node_path = "/opt/quillory/node";
  r.codex_command_path = "/opt/quillory/codex";
  r.codex_runtime_identity = "codex-1";
  r.message = "make it faster";
  r.timeout_ms = 10'000;
  return r;
}

TEST(CoordinatorRequest, MinimalGoldenBytes) {
  const std::string expected =
      R"({"mode":"turn","assetToolScope":"all","serverUrl":"https://quillory.example","localClientId":"client-1",)"
      R"("chatId":"chat-1","generateTitle":false,"operationId":"local_director_unbound_operation",)"
      R"("selectedProjectRootPath":"/games/pong","supportRootPath":"/support/turns","appSupportRootPath":"/support",)"
      R"("nodePath":"/opt/quillory/node","codexCommandPath":"/opt/quillory/codex","codexRuntimeIdentity":"codex-1",)"
      R"("message":"make it faster","providerToken":"","renewalToken":null,"assetAuthorityDescriptorPath":null,)"
      R"("stageCapabilityAuthorityDescriptorPath":null,"godotEditorPath":null,"threadId":null,"timeoutMs":10000,)"
      R"("writeLane":"generic","attachments":[],"assetReferences":[],"gameDevNotes":false,"buildTips":false})";
  EXPECT_EQ(written(minimal()), expected);
}

TEST(CoordinatorRequest, MaximalGoldenBytesAndIdenticalRebuilds) {
  const std::vector<turn_records::ConnectorEntry> connectors{{"c1", "Docs", "https://mcp.example", "mcp-secret", "org/repo"},
                                                             {"c2", "Wiki", "https://wiki.example", "w", std::nullopt}};
  const std::map<std::string, std::string> environment{{"Z_VAR", "z"}, {"A_VAR", "a"}};
  const nlohmann::ordered_json engine{{"version", "4.4"}, {"mono", false}};
  const nlohmann::ordered_json launch{{"scene", "res://main.tscn"}};
  const std::vector<local_state::StagedAttachment> attachments{
      {"/support/director-attachments-v1/op-1/0-a.png", "a.png", std::string(64, 'a'), 3, false},
      {"/support/director-attachments-v1/op-1/1-b.txt", "b \"quoted\".txt", std::string(64, 'b'), 4, true}};
  const std::vector<nlohmann::ordered_json> references{{{"kind", "library"}, {"id", "asset-1"}}};
  const std::vector<std::string> notes{"n1", "n2"}, tips{"t1"}, tune{"k1"}, plugins{"p1"}, held{"h1"};

  CoordinatorTurnRequest r = minimal();
  r.asset_tool_scope = 1;
  r.generate_title = true;
  r.operation_id = "op-1";
  r.message = "line\nbreak\ttab \x01 caf\xC3\xA9";
  r.provider_token = "ptok";
  r.renewal_token = "rtok";
  r.provider_token_lifetime_ms = 3'600'000;
  r.asset_authority_descriptor_path = "/support/asset.json";
  r.stage_capability_authority_descriptor_path = "/support/stage.json";
  r.connected_auth_path = "/support/director-account-v1/auth.json";
  r.connected_auth_store_path = "/support/director-account-v1";
  r.connected_model = "gpt-5.6-luna";
  r.model_context_window = 400'000;
  r.open_router_creator_model = "or:openai/gpt";
  r.open_router_creator_credential = "sk-or";
  r.open_router_creator_effort = "high";
  r.local_model_key = "local:/m/q.gguf";
  r.local_model_runtime_url = "http://127.0.0.1:11434";
  r.local_model_runtime_credential = "lm-secret";
  r.local_model_context_tokens = 32'768;
  r.local_model_effort = "low";
  r.instructions_credential = "ins";
  r.claude_code_command_path = "/opt/claude";
  r.claude_code_model = "claude-opus-5";
  r.claude_code_effort = "max";
  r.claude_code_permission_mode = claude_code_permission_mode("edits");
  r.mcp_connectors = connectors;
  r.codex_sandbox = "danger-full-access";
  r.browser_session = true;
  r.codex_effort = "medium";
  r.codex_approvals = "ask";
  r.turn_kind = "go";
  r.concept_sheet_pressed = true;
  r.compact_first = true;
  r.claude_code_environment = &environment;
  r.godot_editor_path = "/opt/godot";
  r.godot_engine = &engine;
  r.stage_assets_root_path = "/opt/stage-assets";
  r.job_owner_path = "/opt/quillory/quillory-job-owner";
  r.thread_id = "thread-9";
  r.timeout_ms = 1'800'000;
  r.write_lane = WriteLane::legacy_stage_owned;
  r.world_kind = "2d";
  r.attachments = attachments;
  r.asset_references = references;
  r.game_dev_notes = true;
  r.notes_shown = notes;
  r.build_tips = true;
  r.tips_shown = tips;
  r.tune_kept = tune;
  r.plugins_installed = plugins;
  r.held_elsewhere = held;
  r.launch = &launch;
  r.earlier_conversation = "User: hi";

  const std::string expected =
      R"({"mode":"turn","assetToolScope":"approved_catalog_only","serverUrl":"https://quillory.example",)"
      R"("localClientId":"client-1","chatId":"chat-1","generateTitle":true,"operationId":"op-1",)"
      R"("selectedProjectRootPath":"/games/pong","supportRootPath":"/support/turns","appSupportRootPath":"/support",)"
      R"("nodePath":"/opt/quillory/node","codexCommandPath":"/opt/quillory/codex","codexRuntimeIdentity":"codex-1",)"
      "\"message\":\"line\\nbreak\\ttab \\u0001 caf\xC3\xA9\","
      R"("providerToken":"ptok","renewalToken":"rtok","providerTokenLifetimeMs":3600000,)"
      R"("assetAuthorityDescriptorPath":"/support/asset.json","stageCapabilityAuthorityDescriptorPath":"/support/stage.json",)"
      R"("connectedAuthPath":"/support/director-account-v1/auth.json","connectedAuthStorePath":"/support/director-account-v1",)"
      R"("connectedModel":"gpt-5.6-luna","modelContextWindow":400000,"openRouterCreatorModel":"or:openai/gpt",)"
      R"("openRouterCreatorCredential":"sk-or","openRouterCreatorEffort":"high","localModelKey":"local:/m/q.gguf",)"
      R"("localModelRuntimeUrl":"http://127.0.0.1:11434","localModelRuntimeCredential":"lm-secret",)"
      R"("localModelContextTokens":32768,"localModelEffort":"low","instructionsCredential":"ins",)"
      R"("claudeCodeCommandPath":"/opt/claude","claudeCodeModel":"claude-opus-5","claudeCodeEffort":"max",)"
      R"("claudeCodePermissionMode":"acceptEdits","mcpConnectors":[{"id":"c1","name":"Docs","url":"https://mcp.example",)"
      R"("credential":"mcp-secret","repository":"org/repo"},{"id":"c2","name":"Wiki","url":"https://wiki.example",)"
      R"("credential":"w"}],"codexSandbox":"danger-full-access","browserSession":true,"codexEffort":"medium",)"
      R"("codexApprovals":"ask","turnKind":"go","conceptSheetPressed":true,"compactFirst":true,)"
      R"("claudeCodeEnvironment":{"A_VAR":"a","Z_VAR":"z"},"godotEditorPath":"/opt/godot",)"
      R"("godotEngine":{"version":"4.4","mono":false},"stageAssetsRootPath":"/opt/stage-assets",)"
      R"("jobOwnerPath":"/opt/quillory/quillory-job-owner","threadId":"thread-9","timeoutMs":1800000,)"
      R"("writeLane":"legacy_stage_owned","worldKind":"2d","attachments":[{"kind":"image",)"
      R"("path":"/support/director-attachments-v1/op-1/0-a.png","displayName":"a.png","sha256":")" +
      std::string(64, 'a') +
      R"("},{"kind":"text","path":"/support/director-attachments-v1/op-1/1-b.txt","displayName":"b \"quoted\".txt",)"
      R"("sha256":")" +
      std::string(64, 'b') +
      R"("}],"assetReferences":[{"kind":"library","id":"asset-1"}],"gameDevNotes":true,"notesShown":["n1","n2"],)"
      R"("buildTips":true,"tipsShown":["t1"],"tuneKept":["k1"],"pluginsInstalled":["p1"],"heldElsewhere":["h1"],)"
      R"("launch":{"scene":"res://main.tscn"},"earlierConversation":"User: hi"})";
  const std::string first = written(r);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(written(r), first);
  EXPECT_TRUE(nlohmann::json::accept(first));
}

TEST(CoordinatorRequest, InvalidUtf8PathFailsTheWholeRequest) {
  for (auto set : std::vector<void (*)(CoordinatorTurnRequest&)>{
           [](CoordinatorTurnRequest& r) { r.selected_project_root_path = "/games/\xFF"; },
           [](CoordinatorTurnRequest& r) { r.godot_editor_path = "/opt/\xC3"; },
           [](CoordinatorTurnRequest& r) { r.job_owner_path = "/opt/\xED\xA0\x80"; }}) {
    CoordinatorTurnRequest r = minimal();
    set(r);
    EXPECT_EQ(written(r), "<error>path contains invalid UTF-8 characters");
  }
  const std::vector<local_state::StagedAttachment> bad{{"/s/\xFF", "x", std::string(64, 'a'), 1, true}};
  CoordinatorTurnRequest r = minimal();
  r.attachments = bad;
  EXPECT_EQ(written(r), "<error>path contains invalid UTF-8 characters");
  // Ill-formed text (not a path) is written with U+FFFD rather than failing.
  r = minimal();
  r.message = "a\xFF" "b";
  EXPECT_NE(written(r).find("\"message\":\"a\xEF\xBF\xBD" "b\""), std::string::npos);
}

TEST(CoordinatorRequest, NothingOfTheRequestReachesStandardError) {
  CoordinatorTurnRequest r = minimal();
  r.provider_token = "provider-token-secret";
  r.selected_project_root_path = "/games/\xFF";
  ::testing::internal::CaptureStderr();
  (void)write_coordinator_turn_request(r);
  r = minimal();
  r.provider_token = "provider-token-secret";
  (void)write_coordinator_turn_request(r);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CoordinatorRequest, ArgumentPathsRefusedCloseTheTurn) {
  RequestArgumentPaths paths{"/opt/node", "/opt/codex", "/games/pong", std::nullopt, "/opt/godot", std::nullopt};
  auto ok = process_request_argument_paths(paths);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->godot_editor_path, "/opt/godot");
  EXPECT_FALSE(ok->claude_code_command_path);

  for (auto set : std::vector<void (*)(RequestArgumentPaths&)>{
           [](RequestArgumentPaths& p) { p.node_path = "node"; },
           [](RequestArgumentPaths& p) { p.selected_project_root_path = "games/pong"; },
           [](RequestArgumentPaths& p) { p.claude_code_command_path = ""; },
           [](RequestArgumentPaths& p) { p.job_owner_path = std::string("/opt/a\0b", 8); }}) {
    RequestArgumentPaths bad = paths;
    set(bad);
    auto refused = process_request_argument_paths(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "pinned_windows_process_argument_path_invalid");
    EXPECT_TRUE(refused.error().close);
  }
}

TEST(CoordinatorRequest, ClaudeCodePermissionModes) {
  EXPECT_EQ(claude_code_permission_mode("ask"), "default");
  EXPECT_EQ(claude_code_permission_mode("plan"), "plan");
  EXPECT_EQ(claude_code_permission_mode("full"), "bypassPermissions");
  EXPECT_EQ(claude_code_permission_mode("edits"), "acceptEdits");
  EXPECT_EQ(claude_code_permission_mode("Full"), std::nullopt);
  EXPECT_EQ(claude_code_permission_mode(""), std::nullopt);
}

}  // namespace
}  // namespace quillory::director
