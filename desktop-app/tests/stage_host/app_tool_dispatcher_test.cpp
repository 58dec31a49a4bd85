#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage_host/app_tool_dispatcher.h"
#include "stage_host_call_fixture.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;

using AppToolDispatcherTest = StageHostCallTest;

json refused(std::string_view tool, std::string_view detail) {
  return {{"schemaVersion", "quillory.localAppToolResult.v1"},
          {"toolName", tool},
          {"outcome", "refused"},
          {"detail", detail}};
}

TEST_F(AppToolDispatcherTest, RoutesByTheExactToolName) {
  ExternalStageSession session;
  struct Case {
    std::string tool;
    std::string request_json;
    ExternalStageSession* session;
    json expected;
  };
  const std::vector<Case> cases{
      {"quillory_lease_file", "not json", nullptr,
       {{"schemaVersion", "quillory.localAppToolResult.v1"}, {"toolName", "quillory_lease_file"}, {"outcome", "leased"}}},
      {"", "{}", nullptr, refused("", "app_tool_unknown: this app serves no tool by that name")},
      {"Quillory_lease_file", "{}", nullptr,
       refused("Quillory_lease_file", "app_tool_unknown: this app serves no tool by that name")},
      {"scene_read", "{}", &session, refused("scene_read", "app_tool_unknown: this app serves no tool by that name")},
      // Every other name of the app's family goes to the run and asset tools, which answer for it.
      {"quillory_", "{}", nullptr, refused("quillory_", "app_tool_unavailable_in_a_director_turn")},
      {"quillory_play", "{}", nullptr, refused("quillory_play", "app_play_unavailable")},
      {"quillory_turn_asset_publish", "{}", &session, refused("quillory_turn_asset_publish", "app_tool_unknown")},
      {"quillory_asset_begin", "{}", &session, refused("quillory_asset_begin", "serve_external_asset_tool_not_built")},
      {"quillory_turn_asset_publish", "{}", nullptr,
       {{"schemaVersion", "quillory.localAppToolResult.v1"},
        {"toolName", "quillory_turn_asset_publish"},
        {"outcome", "later"},
        {"detail", "turn_asset_publish_arguments_invalid"}}},
      {"quillory_agent_step", "{}", &session, refused("quillory_agent_step", "record_agent_step_not_built")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dispatch(request(c.tool, c.request_json), c.session), c.expected) << c.tool;
  }
}

TEST_F(AppToolDispatcherTest, EngineRequestsNeedAnObjectAndTheEngineAgent) {
  std::vector<json> seen;
  auto engine_answer = json{{"schemaVersion", "quillory.godotToolResult.v1"}, {"toolName", "scene.read"},
                            {"outcome", "refused"}, {"detail", "x"}};
  StageHostServices services;
  services.live_engine_agent = [&](const json& arguments, const ToolCallContext& context) {
    seen.push_back(arguments);
    EXPECT_EQ(context.chat_id, "chat-1");
    EXPECT_EQ(context.engine_path, engine_);
    return engine_answer;
  };
  install_stage_host_services(std::move(services));

  const json invalid = godot_tool_refusal("quillory_godot_request", "godot_arguments_invalid: send a JSON object");
  EXPECT_EQ(dispatch(request("quillory_godot_request", "[]")), invalid);
  EXPECT_EQ(dispatch(request("quillory_godot_request", "not json")), invalid);
  EXPECT_TRUE(seen.empty());

  EXPECT_EQ(dispatch(request("quillory_godot_request", R"({"method":"scene.read"})")), engine_answer);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (json{{"method", "scene.read"}}));

  // Without an engine agent handed in at start-up the request is refused, never guessed.
  install_stage_host_services({});
  const auto unavailable = dispatch(request("quillory_godot_request", "{}"));
  EXPECT_EQ(unavailable["outcome"], "refused");
  EXPECT_TRUE(unavailable["detail"].get<std::string>().starts_with("engine_agent_unavailable:"));
}

TEST(GodotToolRefusal, HasTheRefusalForm) {
  EXPECT_EQ(godot_tool_refusal("quillory_godot_request", "d").dump(),
            R"({"detail":"d","outcome":"refused","schemaVersion":"quillory.godotToolResult.v1","toolName":"quillory_godot_request"})");
}

}  // namespace
}  // namespace quillory::stage_host
