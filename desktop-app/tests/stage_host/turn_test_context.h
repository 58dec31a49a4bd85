#pragma once
// A turn pipe context over a real temporary game folder, for the admission and pipe tests.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "path_policy/project_root.h"
#include "stage_host/stage_host_services.h"
#include "stage_host/turn_pipe_context.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host::test_support {

// A turn of its own in a registry of its own; cancelling it goes through the stage host
// services that install_cancellable_turns put in place.
struct TestTurn {
  std::shared_ptr<TurnAgentRegistry> registry = std::make_shared<TurnAgentRegistry>();
  std::string key;

  explicit TestTurn(std::string turn_key) : key(std::move(turn_key)) {}
  StageHostTurn turn() const { return StageHostTurn{key, "op-" + key}; }
  void cancel() const;
};

struct CancelledTurns {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};
inline CancelledTurns& cancelled_turns() {
  static CancelledTurns turns;
  return turns;
}
inline void TestTurn::cancel() const {
  std::lock_guard lock(cancelled_turns().mutex);
  cancelled_turns().ids.insert("op-" + key);
}
inline void install_cancellable_turns() {
  StageHostServices services;
  services.turn_cancelled = [](std::string_view id) {
    std::lock_guard lock(cancelled_turns().mutex);
    return cancelled_turns().ids.contains(id);
  };
  install_stage_host_services(std::move(services));
}

inline std::unique_ptr<TurnPipeContext> make_turn_context(const std::filesystem::path& game,
                                                          const TestTurn* turn, bool external = false) {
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
      .turn = turn != nullptr ? std::optional<StageHostTurn>(turn->turn()) : std::nullopt,
      .registry = turn != nullptr ? turn->registry : turn_agent_registry(),
      .session = external ? std::make_shared<ExternalStageSession>() : nullptr,
      .external = external,
  });
  return context;
}

}  // namespace quillory::stage_host::test_support
