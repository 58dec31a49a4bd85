// The agent-connection helper modes and the agent launch options.

#include <gtest/gtest.h>

#include "agent_launch/connection_modes.h"
#include "agent_launch/launch_arguments.h"

namespace quillory::agent_launch {
namespace {

TEST(ConnectionModes, RecognisedOnlyAsTheFirstArgument) {
  EXPECT_EQ(remove_agent_connection_mode_for({"q"}, std::nullopt), std::nullopt);
  EXPECT_EQ(remove_agent_connection_mode_for({"q", "x", "mcp"}, std::nullopt), std::nullopt);
  EXPECT_EQ(remove_agent_connection_mode_for({"q", "MCP"}, std::nullopt), std::nullopt);
  EXPECT_EQ(remove_agent_connection_mode_for({"q", "--remove-from-path", "extra"}, std::nullopt), 0);
}

TEST(ConnectionModes, McpTakesNoArguments) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(remove_agent_connection_mode_for({"q", "mcp", "--port"}, std::nullopt), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quillory mcp takes no arguments; got --port\n");
}

TEST(ConnectionModes, RemovalWithoutAnInstalledRuntimeFailsWithItsReason) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(remove_agent_connection_mode_for({"q", "--remove-agent-connection"}, std::filesystem::path("/tmp/x")), 1);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("agent_connection_not_removed:coordinator_lock_invalid:documents_not_embedded"));
}

TEST(LaunchArguments, OptionsWithTheirValues) {
  EXPECT_EQ(parse_agent_launch_arguments({"q"}, "/w"), std::nullopt);
  EXPECT_EQ(parse_agent_launch_arguments({"q", "--your-own-agent", "maybe"}, "/w"), std::nullopt);
  auto request = parse_agent_launch_arguments({"q", "--open-game", "/g", "--your-own-agent", "off", "--answer-to", "/a"}, "/w");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->open_game, "/g");
  EXPECT_EQ(request->answer_to, "/a");
  EXPECT_EQ(request->own_agent, false);
  EXPECT_EQ(request->working_folder, "/w");
}

}  // namespace
}  // namespace quillory::agent_launch
