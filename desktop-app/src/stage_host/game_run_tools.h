#pragma once
// The run tools an agent tests the game with: play and stop on the Game screen, the last run's
// state and log, and the playtest tools, all through the game-run host.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"
#include "stage_host/external_stage_session.h"
#include "stage_host/game_run_host.h"
#include "stage_host/tool_call_context.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

inline constexpr std::string_view kPlayTool = "quillory_play";
inline constexpr std::string_view kStopTool = "quillory_stop";
inline constexpr std::string_view kLastRunTool = "quillory_last_run";
inline constexpr std::string_view kPlaytestReplayTool = "quillory_playtest_replay";
inline constexpr std::string_view kPlaytestReportsTool = "quillory_playtest_reports";
inline constexpr std::string_view kAppPlayUnavailable = "app_play_unavailable";
inline constexpr std::uint64_t kInputAnswerMaxMs = 700000;
inline constexpr std::uint64_t kWaitMaxMs = 480000;

// The tool's result: schema, name and outcome, then every member of `fields` (a field of the
// same name replaces what was written before it).
[[nodiscard]] nlohmann::json build_app_tool_result(std::string_view tool_name, std::string_view outcome,
                                                   const nlohmann::json& fields);
[[nodiscard]] nlohmann::json refuse_app_tool(std::string_view tool_name, std::string_view detail);

// What one run tool call is given.
struct RunToolCall {
  std::string_view tool_name;
  const nlohmann::json& arguments;  // an object
  const path_policy::ProjectRoot& game_root;
  const std::filesystem::path& support_folder;
  const std::filesystem::path& state_db_path;
  std::string_view chat_id;
  std::shared_ptr<GameRunHost> host;  // may be none
  bool creator_asked = false;
};

// The run and asset tools (play, stop, last run, playtests, outside agents' asset turns): the
// entry checks, then the tool. Never fails; every answer is a result object.
[[nodiscard]] nlohmann::json serve_run_and_asset_tool(const turn_records::StageHostRequest& request,
                                                      const path_policy::ProjectRoot& game_root,
                                                      const std::filesystem::path& engine_path,
                                                      const std::filesystem::path& support_folder,
                                                      const std::filesystem::path& state_db_path,
                                                      std::string_view chat_id,
                                                      const std::optional<std::string>& binding_text,
                                                      const StageHostTurn* turn, ExternalStageSession* session);

[[nodiscard]] nlohmann::json serve_play(const RunToolCall& call);
[[nodiscard]] nlohmann::json serve_stop(const RunToolCall& call);
[[nodiscard]] nlohmann::json serve_last_run(const RunToolCall& call);
[[nodiscard]] nlohmann::json serve_playtest_reports(const RunToolCall& call);
[[nodiscard]] nlohmann::json serve_playtest_replay(const RunToolCall& call);

}  // namespace quillory::stage_host
