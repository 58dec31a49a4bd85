#include <iostream>

#include "common/text.h"
#include "native/game_run_services.h"
#include "stage_host/game_run_tools.h"

namespace quillory::stage_host {

namespace {

constexpr std::string_view kReplayCombination =
    "app_tool_arguments_invalid: send report, a report's id, or session with error, an error of one session, or "
    "with tick, a press's tick, as quillory_playtest_reports names them.";

// A trimmed text argument; not a string, or empty once trimmed, counts as absent.
std::optional<std::string> text_argument(const nlohmann::json& arguments, const char* key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  std::string trimmed(common::trim_unicode_white_space(found->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

nlohmann::json serve_playtest_reports(const RunToolCall& call) {
  auto answer = native::read_playtest_reports(call.support_folder, call.state_db_path, call.chat_id,
                                              call.game_root.path(), call.arguments);
  if (!answer) {
    std::cerr << "playtest: agent_reports_refused chat=" << call.chat_id << " detail=" << answer.error().text()
              << '\n';
    return refuse_app_tool(call.tool_name, answer.error().text());
  }
  return build_app_tool_result(call.tool_name, "reports", *answer);
}

nlohmann::json serve_playtest_replay(const RunToolCall& call) {
  if (call.host == nullptr) return refuse_app_tool(call.tool_name, kAppPlayUnavailable);
  GameRunReplay replay;
  replay.report = text_argument(call.arguments, "report");
  replay.session = text_argument(call.arguments, "session");
  replay.error = text_argument(call.arguments, "error");
  if (const auto tick = call.arguments.find("tick"); tick != call.arguments.end() && tick->is_number_integer()) {
    if (tick->is_number_unsigned() || tick->get<std::int64_t>() >= 0) replay.tick = tick->get<std::uint64_t>();
  }
  replay.creator_asked = call.creator_asked;
  const bool accepted = replay.tick ? (replay.report || replay.session)
                                    : (replay.report || (replay.session && replay.error));
  if (!accepted) return refuse_app_tool(call.tool_name, kReplayCombination);

  auto answer = call.host->handle(call.chat_id, replay);
  if (!answer) {
    std::cerr << "playtest: agent_replay_failed chat=" << call.chat_id << " error=" << answer.error().text() << '\n';
    return build_app_tool_result(call.tool_name, "failed", {{"error", answer.error().text()}});
  }
  if (answer->is_object()) {
    const auto outcome = answer->find("outcome");
    if (outcome != answer->end() && *outcome == "refused") {
      const auto detail = answer->find("detail");
      return refuse_app_tool(call.tool_name, detail != answer->end() && detail->is_string()
                                                 ? detail->get<std::string>()
                                                 : std::string("playtest_replay_refused"));
    }
  }
  nlohmann::json fields = nlohmann::json::object();
  if (answer->is_object()) {
    fields = *answer;
    fields.erase("outcome");
  }
  return build_app_tool_result(call.tool_name, "replayed", fields);
}

}  // namespace quillory::stage_host
