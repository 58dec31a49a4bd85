#include <gtest/gtest.h>

#include <filesystem>

#include "engine_agent/live_engine_agent.h"
#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::engine_agent {
namespace {

TEST(LiveEngineAgent, RefusesEveryRequestAsNotBuilt) {
  const auto folder = test_support::make_temp_folder("quillory-engine-agent-");
  ASSERT_FALSE(folder.empty());
  {
    auto root = path_policy::open_project_root(folder.string());
    ASSERT_TRUE(root) << root.error().text();
    const std::filesystem::path engine = "/opt/engine/godot";
    const stage_host::ToolCallContext context{*root, engine, "chat-1"};
    const auto result = live_engine_agent({{"method", "scene.read"}}, context);
    EXPECT_EQ(result["schemaVersion"], "quillory.godotToolResult.v1");
    EXPECT_EQ(result["toolName"], "quillory_godot_request");
    EXPECT_EQ(result["outcome"], "refused");
    EXPECT_TRUE(result["detail"].get<std::string>().starts_with("live_engine_agent_not_built:"));
  }
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::engine_agent
