#pragma once
// The game's answer about the input it played from its very first frame, collected after a
// play started it: wait for the game's line to the app, ask it, and note the answer or why
// there is none in the play result.

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "stage_host/game_run_host.h"

namespace quillory::stage_host {

inline constexpr std::chrono::seconds kOpeningInputConnectWait{30};
inline constexpr std::chrono::milliseconds kOpeningInputPoll{250};

// The host, chat and game of the play call, used only to read the run's phase.
struct PlayCallContext {
  GameRunHost& host;
  std::string_view chat_id;
  std::string_view game_root_path;
};

// "starting", "running" or "stopped" for the call's game; a host error counts as "stopped".
[[nodiscard]] std::string current_run_phase(const PlayCallContext& context);

// Sets `inputAnswer` or `inputFailed` in `play_result`, and `phase` "stopped" when the game
// has stopped meanwhile. Blocks the calling thread until `answer_limit` at the latest.
void collect_opening_input_answer(nlohmann::json& play_result, std::chrono::nanoseconds answer_limit,
                                  const PlayCallContext& context);

}  // namespace quillory::stage_host
