#include "stage_host/request_admission.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "bridge/editor_scene.h"
#include "common/text.h"
#include "platform/clock.h"
#include "stage_host/app_tool_dispatcher.h"
#include "stage_host/stage_host_services.h"

namespace quillory::stage_host {
namespace {

constexpr std::chrono::milliseconds kRegistryPoll{25};
constexpr std::chrono::milliseconds kRegistryWait{2'000};
constexpr std::size_t kAncestorsMax = 8;

const TurnAgentRecord* find_record(const TurnAgentRegistry& registry, std::string_view turn_key, std::string_view id) {
  const auto turn = registry.turns.find(turn_key);
  if (turn == registry.turns.end()) return nullptr;
  const auto record = turn->second.find(id);
  return record == turn->second.end() ? nullptr : &record->second;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

std::string normalize_path_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.starts_with("//?/")) out.erase(0, 4);
  return out;
}

bool is_one_of(std::string_view method, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), method) != names.end();
}

// `prefix` and `digits` lower-case hex digits of `value`.
void append_escape(std::string& out, std::string_view prefix, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::optional<std::string> agent_parent_id(TurnAgentRegistry& registry, std::string_view turn_key,
                                           std::string_view id) {
  std::lock_guard lock(registry.mutex);
  const TurnAgentRecord* record = find_record(registry, turn_key, id);
  if (record == nullptr) return std::nullopt;
  return record->parent_id;
}

std::optional<std::string> agent_name(TurnAgentRegistry& registry, std::string_view turn_key,
                                      std::string_view agent_id) {
  std::lock_guard lock(registry.mutex);
  const TurnAgentRecord* record = find_record(registry, turn_key, agent_id);
  if (record == nullptr) return std::nullopt;
  return record->name;
}

std::vector<std::string> agent_ancestor_ids(TurnAgentRegistry& registry, std::string_view turn_key,
                                            std::string_view agent_id) {
  std::vector<std::string> ancestors;
  std::lock_guard lock(registry.mutex);
  if (registry.turns.find(turn_key) == registry.turns.end()) return ancestors;
  std::string current(agent_id);
  while (ancestors.size() < kAncestorsMax) {
    const TurnAgentRecord* record = find_record(registry, turn_key, current);
    if (record == nullptr || !record->parent_id) break;
    const std::string& parent = *record->parent_id;
    if (parent == agent_id || std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end()) break;
    ancestors.push_back(parent);
    current = parent;
  }
  return ancestors;
}

std::string agent_description(const std::optional<std::string>& name) {
  const std::string_view trimmed = name ? common::trim_unicode_white_space(*name) : std::string_view{};
  if (trimmed.empty() || equals_ignoring_ascii_case(trimmed, "agent")) return "another agent";
  std::string lower(trimmed);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  if (lower.ends_with("agent")) return "the " + std::string(trimmed);
  return "the " + std::string(trimmed) + " agent";
}

bool wait_for_registered_call(TurnAgentRegistry& registry, std::string_view turn_key, std::string_view tool_call_id) {
  platform::Clock& clock = platform::clock();
  const auto first_look = clock.now();
  for (;;) {
    {
      std::lock_guard lock(registry.mutex);
      if (find_record(registry, turn_key, tool_call_id) != nullptr) return true;
    }
    if (clock.now() - first_look >= kRegistryWait) return false;
    clock.sleep_for(kRegistryPoll);
  }
}

std::optional<std::string> project_res_path(std::string_view game_folder, std::string_view path) {
  std::string folder = normalize_path_slashes(game_folder);
  while (folder.ends_with('/')) folder.pop_back();
  std::string_view rest;
  const std::string normalized = normalize_path_slashes(path);
  std::string_view text = normalized;
  if (text.size() >= 6 && text.starts_with("res://")) return "res://" + std::string(text.substr(6));
  const bool relative = text.empty() || (!text.starts_with('/') && !(text.size() > 1 && text[1] == ':'));
  if (relative) {
    while (text.starts_with("./")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    return "res://" + std::string(text);
  }
  if (text.size() <= folder.size() + 1) return std::nullopt;
  if (!equals_ignoring_ascii_case(text.substr(0, folder.size()), folder)) return std::nullopt;
  if (text[folder.size()] != '/') return std::nullopt;
  rest = text.substr(folder.size() + 1);
  return "res://" + std::string(rest);
}

std::vector<std::string> first_res_path_in_lines(std::string_view game_folder, std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto res = project_res_path(game_folder, common::trim_unicode_white_space(line))) paths.push_back(*res);
  }
  return paths;
}

std::optional<std::string> trimmed_string_param(const nlohmann::json& params, std::string_view name) {
  if (!params.is_object()) return std::nullopt;
  const auto member = params.find(name);
  if (member == params.end() || !member->is_string()) return std::nullopt;
  const std::string_view trimmed = common::trim_unicode_white_space(member->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::string> lock_scopes_for_method(std::string_view method, const nlohmann::json& params,
                                                const TurnPipeContext& context) {
  std::vector<std::string> scopes;
  const auto add_param = [&](std::string_view name) {
    if (auto value = trimmed_string_param(params, name)) scopes.push_back(std::move(*value));
  };
  const auto add_scene = [&] {
    if (auto scene = trimmed_string_param(params, "scene")) {
      scopes.push_back(std::move(*scene));
    } else if (auto open = bridge::current_editor_scene(context.game_root_path)) {
      scopes.push_back(std::move(*open));
    }
  };
  static constexpr std::string_view kShared = "res://project.godot";
  if (is_one_of(method, {"editor.node.add", "editor.node.set", "editor.node.move", "editor.node.delete",
                         "editor.node.rename", "editor.node.duplicate", "editor.script.attach", "editor.signal.connect",
                         "editor.signal.disconnect"})) {
    add_scene();
  } else if (method == "editor.scene.save") {
    add_scene();
    add_param("path");
  } else if (is_one_of(method, {"editor.scene.create", "editor.script.write", "editor.resource.set",
                                "editor.resource.create", "app.csharp_write", "app.picture.save"})) {
    add_param("path");
  } else if (method == "editor.file.move") {
    add_param("from");
    add_param("to");
    scopes.emplace_back(kShared);
  } else if (method == "editor.file.delete") {
    add_param("path");
    scopes.emplace_back(kShared);
  } else if (is_one_of(method, {"editor.import.set", "editor.import.reimport", "editor.editor_script.run",
                                "app.csharp_add", "app.plugin_switch", "app.set_input_action",
                                "app.set_project_settings"})) {
    scopes.emplace_back(kShared);
  }
  return scopes;
}

bool game_run_is_active(std::string_view chat_id, const TurnPipeContext& context) {
  if (!context.services.game_run_status) return false;
  const std::optional<nlohmann::json> status = context.services.game_run_status(chat_id);
  if (!status || !status->is_object()) return false;
  const auto phase = status->find("phase");
  if (phase == status->end() || !phase->is_string()) return false;
  const auto& text = phase->get_ref<const std::string&>();
  return text == "starting" || text == "running";
}

std::string game_run_held_refusal_text(const PathLockHolder& holder, std::string_view chat_id) {
  const std::string who = holder.chat_id == chat_id ? holder.label : holder.label + " in another chat";
  return "game_run_held_by_another_agent: " + who +
         " started the game that is running, and its input, time and Stop are "
      "that agent's until the run ends. Read the run (quillory_game_tree, quillory_game_get, "
      "quillory_game_screenshot, quillory_last_run), wait for it to end, or check your change in a run of your "
      "own with quillory_run_headless. Never end the game's process from a shell (Stop-Process, taskkill, kill): "
      "that ends the other agent's run and the creator's game with it.";
}

nlohmann::json build_refusal_result(const RefusalContext& refusal, std::string_view text) {
  const std::string owner = refusal.holder != nullptr ? refusal.holder->holder_key : std::string("-");
  const std::string agent =
      refusal.holder != nullptr && refusal.holder->tag ? *refusal.holder->tag : std::string("-");
  const std::string line = "agent_lease_refused chat=" + log_safe_text(refusal.chat_id) +
                           " owner=" + log_safe_text(owner) + " agent=" + log_safe_text(agent) +
                           " method=" + log_safe_text(refusal.method) + "\n";
  std::fputs(line.c_str(), stderr);
  if (refusal.tool_name == kGodotRequestTool) {
    std::string_view tool = kGodotRequestTool;
    if (refusal.request != nullptr && refusal.request->is_object()) {
      const auto member = refusal.request->find("tool");
      if (member != refusal.request->end() && member->is_string()) tool = member->get_ref<const std::string&>();
    }
    return godot_tool_refusal(tool, text);
  }
  return app_tool_result(refusal.tool_name, "refused", text);
}

bool should_give_up(const TurnPipeContext& context) {
  if (!context.turn) return false;
  const auto services = stage_host_services();
  return services->turn_cancelled && services->turn_cancelled(context.turn->turn_id);
}

std::string log_safe_text(std::string_view text, std::size_t max_bytes) {
  text = common::cut_at_char_boundary(text, max_bytes);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const common::Utf8Sequence seq = common::utf8_sequence_at(text, at);
    if (!seq.valid) {
      out += "\xEF\xBF\xBD";
    } else if (seq.value == U'\\') {
      out += "\\\\";
    } else if (seq.value <= 0x20 || seq.value == 0x7F) {
      append_escape(out, "\\x", seq.value, 2);
    } else if ((seq.value >= 0x80 && seq.value <= 0x9F) || seq.value == 0x2028 || seq.value == 0x2029) {
      append_escape(out, "\\u", seq.value, 4);
    } else {
      out.append(text.substr(at, seq.length));
    }
    at += seq.length;
  }
  return out;
}

}  // namespace quillory::stage_host
