#include "stage_host/turn_pipe_connection.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <span>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/process_info.h"
#include "stage_host/request_admission.h"
#include "stage_host/stage_host_request_handler.h"

namespace quillory::stage_host {
namespace {

constexpr std::chrono::seconds kClaimWait{45};
constexpr std::chrono::seconds kSlowClaim{1};

enum class AdmissionKind { none, file_lease, run_start, run_stop, engine_request };

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view each : names) {
    if (each == name) return true;
  }
  return false;
}

AdmissionKind admission_kind(std::string_view tool) {
  if (tool == "quillory_lease_file") return AdmissionKind::file_lease;
  if (tool == "quillory_play" || tool == "quillory_playtest_replay") return AdmissionKind::run_start;
  if (tool == "quillory_stop") return AdmissionKind::run_stop;
  if (tool == "quillory_godot_request") return AdmissionKind::engine_request;
  return AdmissionKind::none;
}

bool is_live_game_method(std::string_view method, const nlohmann::json& params) {
  if (!is_one_of(method, {"game.time.set", "game.tree.set", "game.eval.run", "game.time.step", "game.tree.call",
                          "game.input.play"})) {
    return false;
  }
  const auto run = params.find("run");
  return run == params.end() || run->is_null();
}

bool needs_scene_when_shared(std::string_view method) {
  return is_one_of(method, {"editor.node.add", "editor.node.set", "editor.node.move", "editor.node.delete",
                            "editor.node.rename", "editor.node.duplicate", "editor.scene.save", "editor.script.attach",
                            "editor.sprite.import", "editor.signal.connect", "editor.signal.disconnect"});
}

bool names_its_agent(std::string_view method) {
  return is_one_of(method, {"editor.node.add", "editor.node.set", "editor.node.move", "editor.node.delete",
                            "editor.node.rename", "editor.node.duplicate", "editor.script.write",
                            "editor.script.attach", "editor.resource.set", "editor.sprite.import",
                            "editor.signal.connect", "editor.signal.disconnect", "editor.editor_script.run",
                            "editor.undo.run"});
}

bool same_agent(const PathLockHolder& a, const PathLockHolder& b) {
  return a.holder_key == b.holder_key && a.tag == b.tag;
}

std::span<const std::uint8_t> key_bytes(const runtime::SecretBytes& key) {
  return {reinterpret_cast<const std::uint8_t*>(key.view().data()), key.size()};
}

struct Caller {
  PathLockHolder holder;
  std::vector<std::string> compatible;
};

// The holder of an outside agent's session, watched through its process so that its holds go
// when it ends.
Caller session_caller(const turn_records::StageHostRequest& request, const TurnPipeContext& context,
                      std::int32_t peer_pid) {
  Caller caller;
  caller.holder.holder_key = "session-" + request.client_nonce;
  caller.holder.chat_id = context.chat_id;
  caller.holder.label = "an agent connected over MCP";
  caller.holder.kind = "MCP agent";
  auto process = platform::open_process(static_cast<std::uint32_t>(peer_pid));
  if (process) {
    caller.holder.process = std::make_shared<const platform::UniqueFd>(std::move(*process));
  } else {
    const std::string line =
        "agent_process_unwatched pid=" + std::to_string(peer_pid) + " error=" + process.error().text() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return caller;
}

Caller turn_caller(const turn_records::StageHostRequest& request, const TurnPipeContext& context) {
  const std::string& key = context.turn->agent_registry_key;
  Caller caller;
  caller.holder.holder_key = "turn-" + key;
  caller.holder.chat_id = context.chat_id;
  caller.holder.label = "Quillory";
  caller.holder.kind = "main agent";
  std::optional<std::string> tool_call_id;
  if (!request.caller_json.empty()) {
    if (auto decoded = turn_records::read_stage_host_caller(request.caller_json)) tool_call_id = decoded->tool_call_id;
  }
  if (!tool_call_id || !context.registry) return caller;
  TurnAgentRegistry& registry = *context.registry;
  (void)wait_for_registered_call(registry, key, *tool_call_id);
  auto agent = agent_parent_id(registry, key, *tool_call_id);
  if (!agent) return caller;
  const std::optional<std::string> name = agent_name(registry, key, *agent);
  caller.holder.kind = name && !common::trim_unicode_white_space(*name).empty() ? *name : std::string("agent");
  caller.holder.label = agent_description(name);
  caller.compatible = agent_ancestor_ids(registry, key, *agent);
  caller.holder.tag = std::move(agent);
  return caller;
}

}  // namespace

bool is_concurrent_tool(std::string_view tool_name, std::string_view request_json) {
  if (is_one_of(tool_name, {"quillory_stop", "quillory_last_run", "quillory_agent_step", "quillory_lease_file",
                            "quillory_playtest_reports"})) {
    return true;
  }
  if (tool_name != "quillory_godot_request") return false;
  auto parsed = common::parse_json_strict(request_json);
  if (!parsed || !parsed->is_object()) return false;
  const auto method = parsed->find("method");
  if (method == parsed->end() || !method->is_string()) return false;
  const auto& text = method->get_ref<const std::string&>();
  return text == "status" || text.starts_with("editor.") || text.starts_with("game.");
}

std::optional<turn_records::StageHostRequest> accept_turn_pipe_frame(std::string_view frame,
                                                                     const TurnPipeContext& context) {
  std::lock_guard lock(context.request_mutex);
  auto request = turn_records::read_stage_host_request(frame);
  if (!request) return std::nullopt;
  if (context.external) {
    if (!accept_stage_host_request(*request, key_bytes(context.key), context.replay.windows)) return std::nullopt;
  } else {
    if (!stage_host_request_values_accepted(*request, key_bytes(context.key))) return std::nullopt;
    if (!context.replay.request_ids.insert(request->request_id).second) return std::nullopt;
  }
  return std::move(*request);
}

AdmissionResult admit_stage_host_request(const turn_records::StageHostRequest& request, const TurnPipeContext& context,
                                         std::int32_t peer_pid) {
  AdmissionResult admission;
  const AdmissionKind kind = admission_kind(request.tool_name);
  auto parsed = common::parse_json_strict(request.request_json);
  // A lease that names no file of this game would claim nothing and still read as granted,
  // whether or not there is a holder to claim for.
  std::optional<std::string> lease_path;
  if (kind == AdmissionKind::file_lease) {
    if (parsed && parsed->is_object()) {
      const auto member = parsed->find("path");
      if (member != parsed->end() && member->is_string()) {
        lease_path = project_res_path(context.game_root_path, member->get_ref<const std::string&>());
      }
    }
    if (!lease_path || !normalize_lock_path(*lease_path)) {
      admission.ready_refusal = build_refusal_result(
          RefusalContext{nullptr, context.chat_id, request.tool_name, request.tool_name, parsed ? &*parsed : nullptr},
          "app_tool_arguments_invalid: path is a file of this game, such as res://scenes/main.tscn, so nothing was "
          "leased.");
      return admission;
    }
  }
  if (!parsed) return admission;
  const nlohmann::json& request_value = *parsed;
  nlohmann::json params = nlohmann::json::object();
  if (request_value.is_object()) {
    const auto member = request_value.find("params");
    if (member != request_value.end() && member->is_object()) params = *member;
  }

  if (kind == AdmissionKind::none) return admission;
  std::string method;
  if (kind == AdmissionKind::engine_request) {
    const auto member = request_value.is_object() ? request_value.find("method") : request_value.end();
    if (member == request_value.end() || !member->is_string()) return admission;
    method = member->get<std::string>();
  }

  Caller caller;
  if (context.session) {
    caller = session_caller(request, context, peer_pid);
  } else if (context.turn) {
    caller = turn_caller(request, context);
  } else {
    return admission;
  }
  admission.holder = caller.holder;
  const PathLockHolder& holder = *admission.holder;
  const std::string game_key = project_lock_namespace(context.game_root);
  const RefusalContext refusal{&holder, context.chat_id,
                               kind == AdmissionKind::engine_request ? std::string_view(method)
                                                                     : std::string_view(request.tool_name),
                               request.tool_name, &request_value};
  const auto refuse = [&](std::string_view text) {
    admission.ready_refusal = build_refusal_result(refusal, text);
    return admission;
  };

  if (kind == AdmissionKind::engine_request && method.starts_with("editor.")) {
    if (note_agent_on_game(game_key, holder)) {
      if (needs_scene_when_shared(method) && !trimmed_string_param(params, "scene")) {
        return refuse(
            "scene_required: Another agent is working on this game, so each change names its scene: pass scene "
            "(a res:// path), the one open in the editor included. A scene that is not open is changed on its "
            "file, and the editor stays on the scene the creator has open.");
      }
      if (method != "editor.scene.open") admission.params_additions["keep_open_scene"] = true;
    }
    if (names_its_agent(method)) admission.params_additions["agent"] = assign_agent_label(holder);
  }

  const bool live_game = kind == AdmissionKind::engine_request && is_live_game_method(method, params);
  if (kind == AdmissionKind::run_start || kind == AdmissionKind::run_stop || live_game) {
    const bool creator_asked = request_value.is_object() && request_value.contains("creator_asked") &&
                               request_value["creator_asked"] == true;
    std::optional<PathLockHolder> slot;
    bool creator_took_run = false;
    {
      ProjectPathLockTable& table = project_path_lock_table();
      std::lock_guard lock(table.mutex);
      if (prune_exited_holders(table)) notify_waiters(table);
      slot = table.run_slot;
      creator_took_run = table.creator_took_run;
    }
    if (slot) {
      if (!game_run_is_active(context.chat_id, context)) {
        ProjectPathLockTable& table = project_path_lock_table();
        std::lock_guard lock(table.mutex);
        if (table.run_slot && same_agent(*table.run_slot, *slot)) table.run_slot.reset();
      } else if (creator_took_run) {
        if (same_agent(*slot, holder) && live_game) {
          return refuse(
              "creator_took_the_run: The creator pressed Play, which stopped the run you started. The run that is "
              "up is theirs: read it (quillory_game_tree, quillory_game_screenshot) but send it no input, and check "
              "your change with quillory_run_headless, or hand back and tell them what to try.");
        }
      } else if (!holder_is_compatible(*slot, holder, caller.compatible) && !(creator_asked && !live_game)) {
        return refuse(game_run_held_refusal_text(*slot, context.chat_id));
      }
    }
  }

  std::vector<std::string> paths;
  if (kind == AdmissionKind::file_lease) {
    paths.push_back(std::move(*lease_path));
  } else if (kind == AdmissionKind::engine_request) {
    paths = lock_scopes_for_method(method, params, context);
  }
  if (!paths.empty()) {
    platform::Clock& clock = platform::clock();
    const auto started = clock.now();
    auto claimed = acquire_project_path_locks(game_key, paths, holder, caller.compatible, kClaimWait,
                                              [&context] { return should_give_up(context); });
    if (!claimed) return refuse(claimed.error().text());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
    if (waited >= kSlowClaim) {
      const std::string line = "agent_lease_waited chat=" + log_safe_text(context.chat_id) +
                               " owner=" + log_safe_text(holder.holder_key) +
                               " agent=" + (holder.tag ? log_safe_text(*holder.tag) : std::string("-")) +
                               " ms=" + std::to_string(waited.count()) + "\n";
      std::fputs(line.c_str(), stderr);
    }
  }
  return admission;
}

std::optional<std::string> serve_turn_pipe_connection(const TurnPipeCall& call, const TurnPipeContext& context) {
  if (context.stop->load()) return std::nullopt;
  auto request = accept_turn_pipe_frame(call.frame, context);
  if (!request) return std::nullopt;

  AdmissionResult admission = admit_stage_host_request(*request, context, call.peer.pid);

  std::unique_lock<std::mutex> tool_call_lock(context.tool_call_mutex, std::defer_lock);
  if (!admission.ready_refusal && !is_concurrent_tool(request->tool_name, request->request_json)) {
    tool_call_lock.lock();
  }
  if (context.stop->load() || call.stop.load()) return std::nullopt;

  std::optional<StageHostAnswer> answer = handle_stage_host_request(
      *request, key_bytes(context.key), context.game_root, context.engine_executable, context.app_support_folder,
      context.state_database, context.chat_id, context.project_identity, context.turn ? &*context.turn : nullptr,
      context.session.get(), std::move(admission));
  if (!answer) return std::nullopt;
  if (!call.respond || !call.respond(answer->line)) return std::nullopt;
  std::lock_guard slot_lock(context.result_slot->mutex);
  context.result_slot->value = std::move(answer->result);
  return std::nullopt;
}

}  // namespace quillory::stage_host
