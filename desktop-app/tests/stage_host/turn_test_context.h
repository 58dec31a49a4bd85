#pragma once
// A turn pipe context over a real temporary game folder, for the admission and pipe tests.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "path_policy/project_root.h"
#include "stage_host/turn_pipe_context.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host::test_support {

inline std::unique_ptr<TurnPipeContext> make_turn_context(const std::filesystem::path& game,
                                                          std::optional<TurnRegistryEntry> turn,
                                                          bool external = false) {
  std::filesystem::create_directories(game);
  auto root = path_policy::open_project_root(game.string());
  EXPECT_TRUE(root.has_value());
  auto context = std::unique_ptr<TurnPipeContext>(new TurnPipeContext{
      .game_root = std::move(*root),
      .game_root_path = game.string(),
      .key = runtime::SecretBytes(std::string(32, 'k')),
      .engine_executable = {},
      .app_support_folder = {},
      .state_database = {},
      .chat_id = "chat-1",
      .project_identity = std::nullopt,
      .turn = std::move(turn),
      .external = external,
  });
  return context;
}

// A turn of its own in a registry of its own, with a cancel flag.
struct TestTurn {
  std::shared_ptr<TurnAgentRegistry> registry = std::make_shared<TurnAgentRegistry>();
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::string key;

  explicit TestTurn(std::string turn_key) : key(std::move(turn_key)) {}
  TurnRegistryEntry entry() const { return TurnRegistryEntry{key, registry, cancelled}; }
};

}  // namespace quillory::stage_host::test_support
