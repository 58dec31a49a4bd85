#include "stage_host/game_run_tools.h"

#include <chrono>

#include "blender_agent/run_phase.h"
#include "bridge/game_peer.h"
#include "common/json.h"
#include "common/path_text.h"
#include "common/text.h"
#include "local_state/connection.h"
#include "local_state/director_operations.h"
#include "native/game_run_services.h"
#include "path_policy/rooted_read.h"
#include "platform/clock.h"
#include "stage_host/app_tool_dispatcher.h"
#include "stage_host/opening_input.h"
#include "stage_host/pending_app_tools.h"
#include "stage_host/run_log_tail.h"
#include "stage_host/run_settings.h"

namespace quillory::stage_host {

namespace {

constexpr std::string_view kResPrefix = "res://";
constexpr std::uint32_t kReplayFpsDefault = 60;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The checked scene: none for the main scene, or its res:// path; a refusal text otherwise.
common::Result<std::optional<std::string>> check_play_scene_argument(const nlohmann::json& arguments,
                                                                     const path_policy::ProjectRoot& game_root) {
  const auto* scene = member(arguments, "scene");
  if (scene == nullptr || scene->is_null()) return std::nullopt;
  if (!scene->is_string()) {
    return common::fail("play_scene_invalid: scene is the res:// path of a scene in this game, as a string.");
  }
  const std::string trimmed(common::trim_unicode_white_space(scene->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() <= kResPrefix.size() || !trimmed.starts_with(kResPrefix) ||
      trimmed.find("..") != std::string::npos) {
    return common::fail("play_scene_invalid: " + trimmed +
                        " is not a res:// path in this game, so nothing was started. Pass the scene's res:// path, "
                        "such as res://tests/playtest.tscn, or leave scene out to play the main scene.");
  }
  const std::string relative = trimmed.substr(kResPrefix.size());
  auto opened = path_policy::project_rooted_optional_stream_read_open(game_root, relative);
  if (!opened) {
    return common::fail("play_scene_missing: " + trimmed + " cannot be read in this game (" +
                        opened.error().text() + "), so nothing was started.");
  }
  if (!*opened) {
    return common::fail("play_scene_missing: There is no file at " + trimmed +
                        " in this game, so nothing was started. Save the scene there first, or find its path with "
                        "quillory_project_files.");
  }
  return std::string(kResPrefix) + relative;
}

struct PlayInput {
  nlohmann::json steps;
  std::chrono::milliseconds answer_time{0};
};

common::Result<std::optional<PlayInput>> check_play_input_argument(const nlohmann::json& arguments) {
  const auto* input = member(arguments, "input");
  if (input == nullptr || input->is_null()) return std::nullopt;
  if (!input->is_object()) {
    return common::fail(
        "app_tool_arguments_invalid: input is an object: the steps, wait_after_ms, screenshot and sample "
        "quillory_game_input takes, with at_ms counted from the game's first frame.");
  }
  const auto* answer_ms = member(arguments, "input_answer_ms");
  const auto ms = answer_ms == nullptr ? std::nullopt : common::json_u64(*answer_ms);
  if (!ms) {
    return common::fail(
        "app_tool_arguments_invalid: input came without input_answer_ms, how long its answer may take, so nothing "
        "was started.");
  }
  return PlayInput{*input, std::chrono::milliseconds(std::min(*ms, kInputAnswerMaxMs))};
}

// A recording's frame rate when it is a whole number the run can take; a fixed rate of 0
// frames a second would never advance the game.
std::optional<std::uint32_t> recording_fps(const std::optional<nlohmann::json>& value) {
  if (!value) return std::nullopt;
  const auto fps = common::json_u32(*value);
  if (!fps || *fps == 0) return std::nullopt;
  return fps;
}

common::Result<void> merge_replay_recording(native::PlayRunSettings& settings,
                                            const path_policy::ProjectRoot& game_root) {
  if (!settings.replay) return {};
  auto recording = native::load_game_recording(game_root, *settings.replay);
  if (!recording) return std::unexpected(std::move(recording.error()));
  if (!settings.seed) settings.seed = recording->seed;
  if (!settings.fixed_fps) {
    if (recording->fixed_fps) {
      settings.fixed_fps = recording_fps(recording->fixed_fps).value_or(kReplayFpsDefault);
    } else if (recording->tps) {
      settings.fixed_fps = recording_fps(recording->tps).value_or(kReplayFpsDefault);
    } else {
      settings.fixed_fps = kReplayFpsDefault;
    }
  }
  return {};
}

std::optional<std::string> other_building_chat(const std::filesystem::path& state_db_path, std::string_view chat_id) {
  auto connection = local_state::open_local_state_db(state_db_path);
  if (!connection) return std::nullopt;
  auto other = local_state::find_other_building_chat(*connection, chat_id);
  if (!other) return std::nullopt;
  return *other;
}

void merge_members(nlohmann::json& fields, const nlohmann::json& extra) {
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) fields[key] = value;
}

std::int64_t ns_since_epoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

nlohmann::json build_app_tool_result(std::string_view tool_name, std::string_view outcome,
                                     const nlohmann::json& fields) {
  auto result = app_tool_result(tool_name, outcome);
  merge_members(result, fields);
  return result;
}

nlohmann::json refuse_app_tool(std::string_view tool_name, std::string_view detail) {
  return app_tool_result(tool_name, "refused", detail);
}

nlohmann::json serve_play(const RunToolCall& call) {
  const auto tool = call.tool_name;
  if (other_building_chat(call.state_db_path, call.chat_id)) {
    return refuse_app_tool(tool,
                           "stage_project_busy_director_turn: Another chat is building this game right now, so a "
                           "Play would show it half made. Check your change with quillory_run_headless, or play it "
                           "once that chat's turn ends.");
  }
  const auto* stop_first_argument = member(call.arguments, "stop_first");
  const bool stop_first =
      stop_first_argument != nullptr && stop_first_argument->is_boolean() ? stop_first_argument->get<bool>() : true;
  auto scene = check_play_scene_argument(call.arguments, call.game_root);
  if (!scene) return refuse_app_tool(tool, scene.error().text());
  auto input = check_play_input_argument(call.arguments);
  if (!input) return refuse_app_tool(tool, input.error().text());
  auto settings = parse_play_run_settings(call.arguments);
  if (!settings) return refuse_app_tool(tool, settings.error().text());
  if (auto merged = merge_replay_recording(*settings, call.game_root); !merged) {
    return refuse_app_tool(tool, merged.error().text());
  }
  std::uint64_t wait_ms = *scene ? 30000 : 1500;
  if (const auto* wait = member(call.arguments, "wait_ms")) {
    if (const auto ms = common::json_u64(*wait)) wait_ms = std::min(*ms, kWaitMaxMs);
  }
  if (call.host == nullptr) return refuse_app_tool(tool, kAppPlayUnavailable);

  const std::string log_path = common::lossy_utf8_text(call.game_root.path() + "/" + std::string(kLastRunLogPath));
  // The coarse clock: the file system stamps a log written right after this moment no earlier.
  const std::int64_t started_ns = ns_since_epoch(platform::clock().coarse_wall_now());

  GameRunPlay play{*settings, call.game_root.path(), *scene, std::nullopt, wait_ms, stop_first, call.creator_asked};
  if (*input) play.input = (*input)->steps;
  auto answer = call.host->handle(call.chat_id, play);
  nlohmann::json fields = nlohmann::json::object();
  if (!answer) {
    fields["windowProved"] = false;
    fields["lastRunLogPath"] = log_path;
    if (*scene) fields["playedScene"] = **scene;
    fields["error"] = answer.error().text();
    read_run_log_tail(call.game_root, kLastRunLogPath, started_ns, fields);
    return build_app_tool_result(tool, "failed", fields);
  }

  std::string outcome = string_member(*answer, "outcome").value_or("started");
  merge_members(fields, *answer);
  fields.erase("outcome");
  fields["lastRunLogPath"] = log_path;
  if (outcome == "started" && *input) {
    collect_opening_input_answer(fields, (*input)->answer_time,
                                 PlayCallContext{*call.host, call.chat_id, call.game_root.path()});
  }
  if (outcome != "refused") {
    if (fields.contains("phase") && fields["phase"] == "running") {
      if (*scene) {
        fields["scene"] = **scene;
      } else if (auto main_scene = native::resolve_project_main_scene(call.game_root)) {
        fields["scene"] = *main_scene;
      }
      if (auto* peers = bridge::bridge_peers()) {
        if (auto facts = bridge::game_display_facts(*peers)) merge_members(fields, *facts);
      }
    }
    if (*scene) fields["playedScene"] = **scene;
    if (settings->seed) {
      fields["seed"] = *settings->seed;
      if (auto reach = native::analyse_run_seed_use(call.game_root)) fields["seedReach"] = *reach;
    }
    if (settings->fixed_fps) fields["fixedFps"] = *settings->fixed_fps;
    if (settings->max_fps) fields["maxFps"] = *settings->max_fps;
    read_run_log_tail(call.game_root, kLastRunLogPath, std::nullopt, fields);
  }
  return build_app_tool_result(tool, outcome, fields);
}

nlohmann::json serve_stop(const RunToolCall& call) {
  if (call.host == nullptr) return refuse_app_tool(call.tool_name, kAppPlayUnavailable);
  auto answer = call.host->handle(call.chat_id, GameRunStop{call.creator_asked});
  if (!answer) return build_app_tool_result(call.tool_name, "failed", {{"error", answer.error().text()}});
  if (string_member(*answer, "outcome") == "refused") {
    return refuse_app_tool(call.tool_name, string_member(*answer, "detail").value_or("app_stop_refused"));
  }
  const auto* was_running = member(*answer, "wasRunning");
  nlohmann::json fields = {{"wasRunning", was_running != nullptr && was_running->is_boolean() && was_running->get<bool>()}};
  if (const auto* stopped = member(*answer, "stoppedCreatorRun"); stopped != nullptr && *stopped == true) {
    fields["stoppedCreatorRun"] = true;
  }
  return build_app_tool_result(call.tool_name, "stopped", fields);
}

nlohmann::json serve_last_run(const RunToolCall& call) {
  nlohmann::json fields = nlohmann::json::object();
  const auto* run = member(call.arguments, "run");
  if (run != nullptr && !run->is_null()) {
    const auto id = common::json_u64(*run);
    if (!id) {
      return refuse_app_tool(call.tool_name,
                             "app_tool_arguments_invalid: run is a background run's id, the number "
                             "quillory_run_headless with draw answered.");
    }
    const auto entry = native::find_background_run(*id, call.game_root.path());
    if (!entry) {
      return refuse_app_tool(call.tool_name,
                             "background_run_gone: This app has no background run " + std::to_string(*id) +
                                 " of this game, going or recently ended. Start one with quillory_run_headless and "
                                 "draw: true; quillory_last_run without run reads the Game screen's run.");
    }
    fields["backgroundRun"] = *id;
    fields["phase"] = entry->ended ? "stopped" : "running";
    if (entry->ended) fields["backgroundRunEnded"] = *entry->ended;
    read_run_log_tail(call.game_root, entry->log_path, std::nullopt, fields);
    return build_app_tool_result(call.tool_name, "log", fields);
  }

  if (call.host != nullptr) {
    if (auto status = call.host->handle(call.chat_id, GameRunStatus{})) {
      const auto phase = blender_agent::run_phase_for_project(*status, call.game_root.path());
      const auto played = native::played_scene_of_status(*status, call.game_root.path());
      fields["phase"] = phase;
      if (phase != "stopped") {
        if (played) {
          fields["scene"] = *played;
        } else if (auto main_scene = native::resolve_project_main_scene(call.game_root)) {
          fields["scene"] = *main_scene;
        }
      }
      if (played) fields["playedScene"] = *played;
      if (phase == "running") {
        if (auto* peers = bridge::bridge_peers()) {
          if (auto facts = bridge::game_display_facts(*peers)) merge_members(fields, *facts);
        }
      }
    }
  }
  read_run_log_tail(call.game_root, kLastRunLogPath, std::nullopt, fields);
  return build_app_tool_result(call.tool_name, "log", fields);
}

}  // namespace quillory::stage_host

namespace quillory::stage_host {

namespace {

constexpr std::string_view kAssetBeginTool = "quillory_asset_begin";
constexpr std::string_view kAssetPublishTool = "quillory_asset_publish";
constexpr std::string_view kAssetEndTool = "quillory_asset_end";

bool served_in_a_director_turn(std::string_view name) {
  return name == kPlayTool || name == kStopTool || name == kLastRunTool || name == kPlaytestReplayTool ||
         name == kPlaytestReportsTool;
}

}  // namespace

nlohmann::json serve_run_and_asset_tool(const turn_records::StageHostRequest& request,
                                        const path_policy::ProjectRoot& game_root,
                                        const std::filesystem::path& engine_path,
                                        const std::filesystem::path& support_folder,
                                        const std::filesystem::path& state_db_path, std::string_view chat_id,
                                        const std::optional<std::string>& binding_text, const StageHostTurn* turn,
                                        ExternalStageSession* session) {
  const std::string_view name = request.tool_name;
  if (session == nullptr && !served_in_a_director_turn(name)) {
    return refuse_app_tool(name, "app_tool_unavailable_in_a_director_turn");
  }
  auto host = session != nullptr ? session->game_run_host : installed_game_run_host();

  auto arguments = common::parse_json_strict(request.request_json);
  if (!arguments || !arguments->is_object()) {
    return refuse_app_tool(name, "app_tool_arguments_invalid: send a JSON object");
  }
  const auto creator = arguments->find("creator_asked");
  const bool creator_asked = creator != arguments->end() && creator->is_boolean() && creator->get<bool>();

  const RunToolCall call{name, *arguments, game_root, support_folder, state_db_path, chat_id, std::move(host),
                         creator_asked};
  if (name == kPlayTool) return serve_play(call);
  if (name == kStopTool) return serve_stop(call);
  if (name == kLastRunTool) return serve_last_run(call);
  if (name == kPlaytestReplayTool) return serve_playtest_replay(call);
  if (name == kPlaytestReportsTool) return serve_playtest_reports(call);
  if (name == kAssetBeginTool || name == kAssetPublishTool || name == kAssetEndTool) {
    return serve_external_asset_tool(request, game_root, engine_path, support_folder, state_db_path, chat_id,
                                     binding_text, turn, session);
  }
  return refuse_app_tool(name, "app_tool_unknown");
}

}  // namespace quillory::stage_host
