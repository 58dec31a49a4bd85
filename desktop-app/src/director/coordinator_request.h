#pragma once
// The one request a director turn hands the coordinator on its standard input: a compact JSON
// object whose keys come in a fixed order, each written, written as null or left out by its
// own rule. The request carries tokens and credentials, so its bytes live only in a wiping
// buffer and are never logged.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "director/coordinator_checks.h"
#include "local_state/messages.h"
#include "runtime/secret_bytes.h"
#include "turn_records/chat_content.h"

namespace quillory::director {

enum class WriteLane : std::uint8_t { generic = 0, legacy_stage_owned = 1 };

inline constexpr std::string_view kUnboundOperationId = "local_director_unbound_operation";

// A view of values the turn body owns and keeps alive until the request is written.
struct CoordinatorTurnRequest {
  std::string_view mode = "turn";
  std::uint8_t asset_tool_scope = 0;  // 0 "all", 1 "approved_catalog_only"
  std::string_view server_url;
  std::string_view local_client_id;
  std::string_view chat_id;
  bool generate_title = false;
  std::string_view operation_id = kUnboundOperationId;
  std::string_view selected_project_root_path;
  std::string_view support_root_path;
  std::string_view app_support_root_path;
  std::string_view node_path;
  std::string_view codex_command_path;
  std::string_view codex_runtime_identity;
  std::string_view message;
  std::string_view provider_token;
  std::optional<std::string_view> renewal_token;
  std::optional<std::uint64_t> provider_token_lifetime_ms;
  std::optional<std::string_view> asset_authority_descriptor_path;
  std::optional<std::string_view> stage_capability_authority_descriptor_path;
  std::optional<std::string_view> connected_auth_path;
  std::optional<std::string_view> connected_auth_store_path;
  std::optional<std::string_view> connected_model;
  std::optional<std::uint64_t> model_context_window;
  std::optional<std::string_view> open_router_creator_model;
  std::optional<std::string_view> open_router_creator_credential;
  std::optional<std::string_view> open_router_creator_effort;
  std::optional<std::string_view> local_model_key;
  std::optional<std::string_view> local_model_runtime_url;
  std::optional<std::string_view> local_model_runtime_credential;
  std::optional<std::uint32_t> local_model_context_tokens;
  std::optional<std::string_view> local_model_effort;
  std::optional<std::string_view> instructions_credential;
  std::optional<std::string_view> claude_code_command_path;
  std::optional<std::string_view> claude_code_model;
  std::optional<std::string_view> claude_code_effort;
  std::optional<std::string_view> claude_code_permission_mode;
  std::span<const turn_records::ConnectorEntry> mcp_connectors;
  std::optional<std::string_view> codex_sandbox;
  bool browser_session = false;
  std::optional<std::string_view> codex_effort;
  std::optional<std::string_view> codex_approvals;
  std::optional<std::string_view> turn_kind;
  bool concept_sheet_pressed = false;
  bool compact_first = false;
  const std::map<std::string, std::string>* claude_code_environment = nullptr;
  std::optional<std::string_view> godot_editor_path;
  const nlohmann::ordered_json* godot_engine = nullptr;
  std::optional<std::string_view> stage_assets_root_path;
  std::optional<std::string_view> job_owner_path;
  std::optional<std::string_view> thread_id;
  std::uint64_t timeout_ms = 0;
  WriteLane write_lane = WriteLane::generic;
  std::optional<std::string_view> world_kind;
  std::span<const local_state::StagedAttachment> attachments;
  // Each already written by the shared asset-reference writer.
  std::span<const nlohmann::ordered_json> asset_references;
  bool game_dev_notes = false;
  std::span<const std::string> notes_shown;
  bool build_tips = false;
  std::span<const std::string> tips_shown;
  std::span<const std::string> tune_kept;
  std::span<const std::string> plugins_installed;
  std::span<const std::string> held_elsewhere;
  const nlohmann::ordered_json* launch = nullptr;
  std::optional<std::string_view> earlier_conversation;
};

// The request's bytes. Only a path that is not valid UTF-8 fails ("path contains invalid UTF-8
// characters"); nothing is written anywhere else.
[[nodiscard]] common::Result<runtime::SecretBytes> write_coordinator_turn_request(
    const CoordinatorTurnRequest& request);

// The permission mode Claude Code starts with for a chat's access setting; none for others.
[[nodiscard]] std::optional<std::string_view> claude_code_permission_mode(std::string_view access);

// The six executables and folders the coordinator is handed on command lines.
struct RequestArgumentPaths {
  std::string node_path;
  std::string codex_command_path;
  std::string selected_project_root_path;
  std::optional<std::string> claude_code_command_path;
  std::optional<std::string> godot_editor_path;
  std::optional<std::string> job_owner_path;
};

// Each path in its command-line form; the first refusal fails the turn with its error and the
// close flag set, before the coordinator is started.
[[nodiscard]] std::expected<RequestArgumentPaths, DirectorFailure> process_request_argument_paths(
    const RequestArgumentPaths& paths);

}  // namespace quillory::director
