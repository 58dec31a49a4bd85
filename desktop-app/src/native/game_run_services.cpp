#include "native/game_run_services.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>

#include "common/json.h"
#include "common/path_text.h"
#include "common/text.h"
#include "native/project_setting_value.h"
#include "path_policy/rooted_read.h"

namespace quillory::native {

namespace {

constexpr std::uint64_t kProjectFileMaxBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kRecordingMaxBytes = 64 * 1024 * 1024;
constexpr std::string_view kRecordingsFolder = ".quillory/recordings";

void note_once(std::string_view marker) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> noted;
  std::lock_guard lock(mutex);
  if (noted.insert(std::string(marker)).second) std::cerr << marker << '\n';
}

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The names of the game's recordings, sorted; empty when the folder cannot be listed.
std::vector<std::string> recording_names(const path_policy::ProjectRoot& game_root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(game_root.path()) / kRecordingsFolder, error)) {
    const auto file = entry.path().filename().string();
    if (file.size() > 5 && file.ends_with(".json")) names.push_back(file.substr(0, file.size() - 5));
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace

std::optional<std::string> played_scene_of_status(const nlohmann::json& status, std::string_view game_folder) {
  if (!status.is_object()) return std::nullopt;
  const auto latest = status.find("latestRun");
  if (latest == status.end() || !latest->is_object()) return std::nullopt;
  const auto root = latest->find("projectRoot");
  if (root == latest->end() || !root->is_string() ||
      !common::same_path_components(root->get_ref<const std::string&>(), game_folder)) {
    return std::nullopt;
  }
  const auto scene = latest->find("scene");
  if (scene == latest->end() || !scene->is_string()) return std::nullopt;
  return scene->get<std::string>();
}

common::Result<std::string> resolve_project_main_scene(const path_policy::ProjectRoot& game_root) {
  auto bytes = path_policy::project_rooted_read_optional(game_root, "project.godot", kProjectFileMaxBytes);
  if (!bytes || !*bytes) return common::fail("native_play_no_project_godot");
  const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  std::string_view section;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = common::trim_unicode_white_space(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[') && line.ends_with(']')) {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    if (section != "application") continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || common::trim_unicode_white_space(line.substr(0, equals)) != "run/main_scene") {
      continue;
    }
    auto value = unquote_project_setting(line.substr(equals + 1));
    if (value.starts_with("uid://")) return common::fail("native_play_main_scene_uid_unresolved");
    if (value.empty()) break;
    return value;
  }
  return common::fail("native_play_no_main_scene");
}

common::Result<GameRecording> load_game_recording(const path_policy::ProjectRoot& game_root, std::string_view name) {
  const std::string relative = std::string(kRecordingsFolder) + "/" + std::string(name) + ".json";
  // A missing recordings folder is a missing recording too.
  auto present = path_policy::project_rooted_optional_stream_read_open(game_root, relative);
  if (present && !*present) {
    const auto names = recording_names(game_root);
    std::string listed = names.empty() ? "none" : "";
    for (std::size_t i = 0; i < names.size(); ++i) listed += (i == 0 ? "" : ", ") + names[i];
    return common::fail("replay_missing: This game has no recording " + std::string(name) +
                        " (its recordings: " + listed + "), so nothing was started.");
  }
  auto bytes = present ? path_policy::project_rooted_read(game_root, relative, kRecordingMaxBytes)
                       : common::Result<path_policy::FileBytes>(std::unexpected(std::move(present.error())));
  if (!bytes) {
    return common::fail("replay_unreadable: The recording " + std::string(name) + " cannot be read (" +
                        bytes.error().text() + "), so nothing was started.");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto parsed = common::parse_json_strict(text);
  const auto unreadable = [&] {
    return common::fail("replay_unreadable: The recording " + std::string(name) +
                        " is not one this app reads or holds no events, so nothing was started.");
  };
  if (!parsed || !parsed->is_object()) return unreadable();
  const auto events = parsed->find("events");
  if (events == parsed->end() || !events->is_array() || events->empty()) return unreadable();
  GameRecording recording;
  recording.events = *events;
  if (const auto seed = parsed->find("seed"); seed != parsed->end() && !seed->is_null()) {
    recording.seed = common::json_i64(*seed);
    if (!recording.seed) return unreadable();
  }
  if (const auto fps = parsed->find("fixedFps"); fps != parsed->end() && !fps->is_null()) recording.fixed_fps = *fps;
  if (const auto tps = parsed->find("tps"); tps != parsed->end() && !tps->is_null()) recording.tps = *tps;
  return recording;
}

std::optional<BackgroundRunEntry> find_background_run(std::uint64_t, std::string_view) { return std::nullopt; }

common::Result<std::optional<std::string>> tool_identifier_argument(const nlohmann::json* value,
                                                                    std::string_view name) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    return common::fail("app_tool_arguments_invalid: " + std::string(name) +
                        " is a recording's name, such as \"walk-to-door\". Nothing was started.");
  }
  const auto trimmed = std::string(common::trim_unicode_white_space(value->get_ref<const std::string&>()));
  if (trimmed.empty() || trimmed.size() > 40 || !std::ranges::all_of(trimmed, is_identifier_byte)) {
    return common::fail("app_tool_arguments_invalid: " + std::string(name) +
                        " is a recording's name of letters, digits, - and _, at most 40, not \"" + trimmed +
                        "\". Nothing was started.");
  }
  return trimmed;
}

common::Result<nlohmann::json> analyse_run_seed_use(const path_policy::ProjectRoot&) {
  note_once(kAnalyseRunSeedUseNotBuilt);
  return common::fail(std::string(kAnalyseRunSeedUseNotBuilt));
}

common::Result<nlohmann::json> read_playtest_reports(const std::filesystem::path&, const std::filesystem::path&,
                                                     std::string_view, std::string_view, const nlohmann::json&) {
  note_once(kReadPlaytestReportsNotBuilt);
  return common::fail(std::string(kReadPlaytestReportsNotBuilt));
}

}  // namespace quillory::native
