#include "stage_host/engine_tool_telemetry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "diagnostics/product_events.h"
#include "stage_host/external_stage_session.h"
#include "stage_host/stage_host_request_handler.h"
#include "stage_host/stage_host_services.h"

namespace quillory::stage_host {

namespace {

std::mutex services_mutex;
std::shared_ptr<const EngineToolTelemetryServices> installed = std::make_shared<const EngineToolTelemetryServices>();

std::shared_ptr<const EngineToolTelemetryServices> telemetry_services() {
  std::lock_guard lock(services_mutex);
  return installed;
}

constexpr std::string_view kEngineMarker = "What the engine printed before it was stopped:";
constexpr std::string_view kBrowserMarker = "What the browser printed:";
constexpr std::string_view kExitedMarker = "exited with code ";
constexpr std::string_view kPageFailed = "video_studio_page_failed:";

constexpr std::array<std::string_view, 19> kRefusedCodes = {
    "bad_request",           "import_failed",           "export_failed",
    "script_missing",        "request_invalid",         "track_not_found",
    "script_outside_game",   "godot_params_invalid",    "blender_asset_missing",
    "look_reference_failed", "blender_file_not_found",  "look_nothing_to_render",
    "blender_import_not_found", "blender_script_not_found", "blender_reference_not_found",
    "blender_file_outside_project", "blender_import_outside_project", "blender_script_outside_project",
    "blender_reference_outside_project"};
constexpr std::array<std::string_view, 4> kTimeoutCodes = {"blender_busy", "blender_timeout", "blender_setting_up",
                                                           "model_read_timeout"};
constexpr std::array<std::string_view, 4> kStoppedCodes = {"blender_closed", "blender_cancelled",
                                                           "model_read_cancelled", "blender_land_cancelled"};
constexpr std::array<std::string_view, 6> kCategoryWords = {"ok", "python_error", "refused", "timeout", "stopped",
                                                            "crashed"};

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found != object.end() ? &*found : nullptr;
}

const std::string* string_member(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = member(object, name);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool is_snake_code(std::string_view code) {
  if (code.empty() || code.size() > 64 || code[0] < 'a' || code[0] > 'z') return false;
  return std::ranges::all_of(code, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The last four non-blank trimmed lines of the text, joined " | ", as an excerpt.
std::optional<std::string> printed_tail(std::string_view text, const EngineToolTelemetryServices& services) {
  std::vector<std::string_view> lines;
  for (const auto line : common::split_lines(text)) {
    const auto trimmed = common::trim_unicode_white_space(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  if (lines.empty() || !services.one_line_excerpt) return std::nullopt;
  std::string joined;
  for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
    if (!joined.empty()) joined += " | ";
    joined += lines[i];
  }
  return services.one_line_excerpt(joined);
}

void add_detail_properties(nlohmann::json& properties, const std::string& detail, const std::optional<std::string>& reason,
                           const EngineToolTelemetryServices& services) {
  if (const auto at = detail.find(kEngineMarker); at != std::string::npos) {
    if (auto printed = printed_tail(std::string_view(detail).substr(at + kEngineMarker.size()), services)) {
      properties["enginePrinted"] = *printed;
    }
  }
  if (const auto browser = detail.find(kBrowserMarker); browser != std::string::npos) {
    const std::string_view before = std::string_view(detail).substr(0, browser);
    if (const auto exited = before.find(kExitedMarker); exited != std::string_view::npos) {
      const auto words = common::split_unicode_white_space(std::string_view(detail).substr(exited + kExitedMarker.size()));
      if (!words.empty() && words[0].size() <= 16) properties["browserExit"] = std::string(words[0]);
    }
    if (auto printed = printed_tail(std::string_view(detail).substr(browser + kBrowserMarker.size()), services)) {
      properties["browserPrinted"] = *printed;
    }
  }
  if (std::string_view(detail).starts_with(kPageFailed)) {
    std::string_view rest = std::string_view(detail).substr(kPageFailed.size());
    if (reason && rest.starts_with(*reason + ":")) rest.remove_prefix(reason->size() + 1);
    for (const auto line : common::split_lines(rest)) {
      if (common::trim_unicode_white_space(line).empty()) continue;
      if (services.one_line_excerpt) {
        if (auto excerpt = services.one_line_excerpt(line)) properties["pageError"] = *excerpt;
      }
      break;
    }
  }
}

nlohmann::json godot_tool_event(const ToolCallContext& context, const std::optional<nlohmann::json>& arguments,
                                const nlohmann::json& result, std::chrono::nanoseconds elapsed,
                                const EngineToolTelemetryServices& services) {
  nlohmann::json properties = nlohmann::json::object();
  const std::string* tool = string_member(result, "toolName");
  const std::string tool_name = tool != nullptr ? telemetry_tool_name(*tool) : "unrecognized";
  properties["toolName"] = tool_name;
  properties["askedBy"] = context.session != nullptr ? "your_agent" : "quillory";
  properties["outcome"] = outcome_code(result);
  const auto ns = elapsed.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(elapsed.count());
  properties["durationMs"] = ns / 1'000'000;
  properties["chat"] = context.chat_id;
  if (services.game_identity_tag) properties["game"] = services.game_identity_tag(context.game_root.identity());
  if (context.session != nullptr) properties["mcpSession"] = context.session->session_id;
  if (arguments) {
    if (const std::string* method = string_member(*arguments, "method")) {
      const std::string_view m = *method;
      if (m == "status" || m.starts_with("app.")) {
        properties["target"] = "app";
      } else if (m.starts_with("game.")) {
        properties["target"] = "game";
      } else if (m.starts_with("editor.")) {
        properties["target"] = "editor";
      }
    }
  }
  const std::optional<std::string> reason = services.reason_code ? services.reason_code(result) : std::nullopt;
  if (const std::string* detail = string_member(result, "detail")) {
    add_detail_properties(properties, *detail, reason, services);
  }
  if (reason) properties["reason"] = *reason;
  if (tool_name == "quillory_run_headless") {
    const nlohmann::json* inner = member(result, "result");
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& run = inner != nullptr ? *inner : empty;
    const std::pair<std::string_view, std::string_view> numbers[] = {
        {"checksMs", "checksMs"}, {"runMs", "durationMs"}, {"secondsAsked", "seconds"}, {"framesReached", "frames"}};
    for (const auto& [property, name] : numbers) {
      if (const nlohmann::json* value = member(run, name); value != nullptr && value->is_number()) {
        properties[std::string(property)] = *value;
      }
    }
    if (const nlohmann::json* timed_out = member(run, "timedOut"); timed_out != nullptr && *timed_out == true) {
      properties["timedOut"] = true;
    }
    if (const nlohmann::json* stalled = member(run, "stalled"); stalled != nullptr && stalled->is_object()) {
      properties["stalled"] = true;
    }
  }
  if (const nlohmann::json* wait = member(result, "editorWait"); wait != nullptr && wait->is_object()) {
    for (const auto& [name, value] : wait->items()) properties[name] = value;
  }
  if (context.turn != nullptr && context.session == nullptr) properties["turn"] = context.turn->turn_id;
  return properties;
}

std::string_view triangles_band(std::uint64_t triangles) {
  if (triangles < 1000) return "under_1k";
  if (triangles < 10000) return "1k_10k";
  if (triangles < 50000) return "10k_50k";
  if (triangles <= 100000) return "50k_100k";
  return "over_100k";
}

std::optional<nlohmann::json> blender_call_event(std::string_view tool, const ToolCallContext& context,
                                                 const nlohmann::json& result, std::chrono::nanoseconds elapsed) {
  std::string carrier;
  if (context.session != nullptr) {
    carrier = "external";
  } else {
    const auto services = stage_host_services();
    std::optional<std::string> known;
    if (context.turn != nullptr && services->turn_carrier) known = services->turn_carrier(context.turn->turn_id);
    if (!known) {
      std::cerr << "blender_call_not_counted:" << tool << ":carrier_unknown\n";
      return std::nullopt;
    }
    carrier = *known;
  }

  int category = 0;
  std::optional<std::string> code;
  std::string exception_word;
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json* inner_pointer = member(result, "result");
  const nlohmann::json& inner = inner_pointer != nullptr ? *inner_pointer : empty;
  const std::string* outcome = string_member(result, "outcome");
  if (outcome == nullptr || *outcome != "ok") {
    code = outcome_code(result);
    category = blender_failure_category(*code);
  } else if (tool == "run") {
    const nlohmann::json* run = member(inner, "run");
    const nlohmann::json* exception = run != nullptr ? member(*run, "exception") : nullptr;
    if (exception != nullptr && !exception->is_null()) {
      const std::string* type = string_member(*exception, "type");
      const std::string* message = string_member(*exception, "message");
      std::optional<std::string> refused_code;
      if (type != nullptr && *type == "Refused" && message != nullptr) refused_code = leading_code(*message);
      if (refused_code && blender_failure_category(*refused_code) == 2) {
        category = 2;
        code = refused_code;
      } else {
        category = 1;
        const std::string* module = string_member(*exception, "module");
        exception_word = exception_type_code(type != nullptr ? std::optional<std::string>(*type) : std::nullopt,
                                             module != nullptr ? std::optional<std::string>(*module) : std::nullopt);
      }
    }
  } else if (tool == "land") {
    const nlohmann::json* imported = member(inner, "imported");
    if (imported != nullptr && *imported == true) {
      const nlohmann::json* godot = member(inner, "godot");
      if (godot == nullptr || godot->is_null()) {
        code = string_field_code(inner, "godotReadFailure");
        category = code ? blender_failure_category(*code) : 5;
      }
    } else {
      code = string_field_code(inner, "importFailure");
      category = 5;
    }
  }

  nlohmann::json properties = nlohmann::json::object();
  properties["tool"] = tool;
  properties["outcome"] = kCategoryWords[static_cast<std::size_t>(category)];
  const double seconds = std::chrono::duration<double>(elapsed).count();
  properties["seconds"] = std::round(seconds * 10) / 10;
  properties["carrier"] = carrier;
  if (category == 1) properties["exception"] = exception_word;
  if (category == 2 || category == 5) properties["code"] = code && is_snake_code(*code) ? *code : "uncoded";
  if (tool == "look" && eevee_ended_note_present(result)) properties["eeveeEnded"] = true;
  if (tool == "land" && category == 0) {
    if (const nlohmann::json* godot = member(inner, "godot"); godot != nullptr && !godot->is_null()) {
      const nlohmann::json* triangles = member(*godot, "triangles");
      // A non-negative integer, whether it was read as signed or unsigned.
      const bool whole = triangles != nullptr && triangles->is_number_integer() &&
                         (triangles->is_number_unsigned() || triangles->get<std::int64_t>() >= 0);
      const std::uint64_t count = whole ? triangles->get<std::uint64_t>() : 0;
      properties["triangles"] = triangles_band(count);
      const nlohmann::json* clips = member(*godot, "clips");
      properties["clips"] = clips != nullptr && clips->is_array() ? clips->size() : 0;
    }
  }
  return properties;
}

std::string_view ai_path(const ToolCallContext& context, const EngineToolTelemetryServices& services) {
  if (context.session != nullptr) return "mcp";
  const std::optional<std::string> provider =
      services.chat_provider ? services.chat_provider(context.chat_id) : std::nullopt;
  if (!provider) return "hosted";
  if (*provider == "local") return "local_model";
  if (*provider == "openai" || *provider == "deepseek" || *provider == "anthropic" || *provider == "openrouter") {
    return "own_key";
  }
  if (*provider == "chatgpt") return "own_chatgpt";
  if (*provider == "claude-code") return "own_claude";
  return "hosted";
}

}  // namespace

void install_engine_tool_telemetry_services(EngineToolTelemetryServices services) {
  auto next = std::make_shared<const EngineToolTelemetryServices>(std::move(services));
  std::lock_guard lock(services_mutex);
  installed = std::move(next);
}

std::string outcome_code(const nlohmann::json& result) {
  const std::string* outcome = string_member(result, "outcome");
  if (outcome != nullptr && *outcome == "ok") return "ok";
  if (const std::string* detail = string_member(result, "detail")) {
    if (auto code = leading_code(*detail); code && code->size() <= 64) return *code;
  }
  return "uncoded";
}

int blender_failure_category(std::string_view code) {
  if (std::ranges::find(kRefusedCodes, code) != kRefusedCodes.end()) return 2;
  if (std::ranges::find(kTimeoutCodes, code) != kTimeoutCodes.end()) return 3;
  if (std::ranges::find(kStoppedCodes, code) != kStoppedCodes.end()) return 4;
  return 5;
}

std::string exception_type_code(const std::optional<std::string>& type, const std::optional<std::string>& module) {
  const auto identifier_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (!type || type->empty() || type->size() > 64 || ((*type)[0] >= '0' && (*type)[0] <= '9') ||
      !std::ranges::all_of(*type, identifier_char)) {
    return "uncoded";
  }
  return module && *module == "builtins" ? *type : "own_class";
}

bool eevee_ended_note_present(const nlohmann::json& result) {
  const std::string* outcome = string_member(result, "outcome");
  if (outcome != nullptr && *outcome == "ok") {
    const nlohmann::json* inner = member(result, "result");
    const nlohmann::json* notes = inner != nullptr ? member(*inner, "notes") : nullptr;
    return notes != nullptr && notes->is_array() &&
           std::ranges::any_of(*notes, [](const nlohmann::json& note) { return note == kEeveeEndedNote; });
  }
  const std::string* detail = string_member(result, "detail");
  if (detail == nullptr) return false;
  std::string_view rest = *detail;
  for (;;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == kEeveeEndedNote) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

void report_godot_tool_call(const std::filesystem::path& state_db_path, const ToolCallContext& context,
                            const std::optional<nlohmann::json>& arguments, const nlohmann::json& result,
                            std::chrono::nanoseconds elapsed) {
  const auto services = telemetry_services();
  (void)diagnostics::track_product_event(state_db_path, "desktop.agent_godot_tool",
                                         godot_tool_event(context, arguments, result, elapsed, *services));

  const std::string* method = arguments ? string_member(*arguments, "method") : nullptr;
  if (method != nullptr && (*method == "app.blender.look" || *method == "app.blender.land" ||
                            *method == "app.blender.run")) {
    const std::string_view tool = std::string_view(*method).substr(std::string_view("app.blender.").size());
    if (auto event = blender_call_event(tool, context, result, elapsed)) {
      (void)diagnostics::track_product_event(state_db_path, "desktop.blender_call", *event);
    }
  }

  const auto record_all = [&](const std::function<std::vector<QueuedProductEvent>()>& take, bool unity) {
    if (!take) return;
    for (auto& [name, properties] : take()) {
      if (unity && name.starts_with("desktop.unity_port_") && properties.is_object()) {
        properties["aiPath"] = ai_path(context, *services);
      }
      (void)diagnostics::track_product_event(state_db_path, name, properties);
    }
  };
  record_all(services->take_blender_fetch_events, false);
  record_all(services->take_motion_capture_events, false);
  record_all(services->take_unity_port_events, true);

  if (context.session != nullptr && services->spawn_game_activity_thread) {
    services->spawn_game_activity_thread(context.session->game_folder.string(), true, 1);
  }
}

}  // namespace quillory::stage_host
