#pragma once
// One authenticated, admitted tool call turned into one signed answer line: the call is logged,
// the admission's params are added, the tool runs (or the admission's refusal stands in for
// it), a run the tool started goes to the caller, outside agents' failures are reported, a
// pending crash notice of the chat rides along, and the answer is bound to the request with the
// authority key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"
#include "stage_host/external_stage_session.h"
#include "stage_host/tool_call_context.h"
#include "stage_host/turn_admission.h"
#include "stage_host/turn_agent_registry.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

inline constexpr std::string_view kStageHostResponseSchema = "quillory.localStageCapabilityHostResponse.v1";
// The longest answer, without its line feed.
inline constexpr std::size_t kStageHostResponseMaxBytes = 16'777'215;

struct StageHostAnswer {
  std::string line;       // the compact response object and one line feed
  nlohmann::json result;  // the tool result object the line carries
};

// None when the result or the response cannot be written, or the response is too long: the
// connection is then closed without an answer. A director turn's agents are looked up in the
// process's agent registry for the log.
[[nodiscard]] std::optional<StageHostAnswer> handle_stage_host_request(
    const turn_records::StageHostRequest& request, std::span<const std::uint8_t> authority_key,
    const path_policy::ProjectRoot& game_root, const std::filesystem::path& engine_path,
    const std::filesystem::path& support_folder, const std::filesystem::path& state_db_path, std::string_view chat_id,
    const std::optional<std::string>& binding_text, const StageHostTurn* turn, ExternalStageSession* session,
    AdmissionResult admission);

// Stores the text as the pending crash notice of each chat (replacing an older one).
void remember_play_crash_notice(const std::vector<std::string>& chat_ids, std::string_view text);
// Removes and answers the chat's pending notice.
[[nodiscard]] std::optional<std::string> take_play_crash_notice(std::string_view chat_id);

// The text before its first space, ":" or ";", trimmed of white space, when it is a non-empty
// run of a-z, 0-9 and "_".
[[nodiscard]] std::optional<std::string> leading_code(std::string_view text);
// `leading_code` of a string member of the object; none for a missing or other member.
[[nodiscard]] std::optional<std::string> string_field_code(const nlohmann::json& object, std::string_view member);

// The reason an outside agent's call failed, from the result's `outcome` ("refused", "failed",
// "error"), with the leading code of its detail when it has one; none for other outcomes.
[[nodiscard]] std::optional<std::string> tool_failure_reason(const nlohmann::json& result);

// The tool name as telemetry may carry it: 1 to 64 of a-z, 0-9, "_", else "unrecognized".
[[nodiscard]] std::string telemetry_tool_name(std::string_view tool_name);

}  // namespace quillory::stage_host
