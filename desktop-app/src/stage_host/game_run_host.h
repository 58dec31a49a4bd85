#pragma once
// The Game screen's run as the play tools reach it: one handler of Play, Stop, Replay and
// Status requests. The application installs its one host at start-up; until then there is none
// and the play tools answer that play is unavailable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "native/play_run_settings.h"

namespace quillory::stage_host {

struct GameRunPlay {
  native::PlayRunSettings settings;
  std::string game_root_path;
  std::optional<std::string> scene;  // res:// path; none plays the main scene
  std::optional<nlohmann::json> input;
  std::uint64_t wait_ms = 0;
  bool stop_first = true;
  bool creator_asked = false;
};

struct GameRunStop {
  bool creator_asked = false;
};

struct GameRunReplay {
  std::optional<std::uint64_t> tick;
  std::optional<std::string> report;
  std::optional<std::string> session;
  std::optional<std::string> error;
  bool creator_asked = false;
};

struct GameRunStatus {};

using GameRunRequest = std::variant<GameRunPlay, GameRunStop, GameRunReplay, GameRunStatus>;

class GameRunHost {
 public:
  virtual ~GameRunHost();
  // Answers a JSON value (normally an object) or an error text.
  [[nodiscard]] virtual common::Result<nlohmann::json> handle(std::string_view chat_id,
                                                              const GameRunRequest& request) = 0;
};

// Sets the application's host; only the first call takes effect (false for a later one).
bool install_game_run_host(std::shared_ptr<GameRunHost> host);

// The installed host, or none before the start-up installed one.
[[nodiscard]] std::shared_ptr<GameRunHost> installed_game_run_host();

}  // namespace quillory::stage_host
