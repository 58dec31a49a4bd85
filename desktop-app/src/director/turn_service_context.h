#pragma once
// What a turn was set up to run on: the user's local model, a model of their own API key,
// Claude Code, the connected ChatGPT account (a library boundary grant with none of the
// others) or the account service's hosted model, with the creator credentials the grant left.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_transactions/creator_keys.h"
#include "common/result.h"
#include "director/coordinator_checks.h"
#include "runtime/director_runtime.h"
#include "runtime/secret_bytes.h"

namespace quillory::director {

struct LocalModelChoice {
  std::filesystem::path file_path;
  std::optional<std::string> effort;
};

struct ModelKeyChoice {
  std::string key;
  std::optional<std::string> effort;
};

struct ClaudeCodeChoice {
  std::optional<std::string> model_key;
  std::optional<std::string> model_label;
  std::optional<std::string> effort;
};

// The user's own provider of a turn (none of the three: the connected ChatGPT account).
struct TurnProviderChoice {
  std::optional<LocalModelChoice> local_model;
  std::optional<ModelKeyChoice> model_key;
  std::optional<ClaudeCodeChoice> claude_code;
};

// The turn's asset boundary, from the library grant or the hosted session.
struct TurnBoundaryGrant {
  std::string local_client_id;
  runtime::SecretBytes token;
  std::string expires_at;
  std::string turn_nonce;
  std::chrono::steady_clock::time_point deadline;
};

struct TurnServiceContext {
  std::optional<LocalModelChoice> local_model;
  std::optional<ModelKeyChoice> model_key;
  std::optional<ClaudeCodeChoice> claude_code;
  bool library_boundary_granted = false;  // built for the user's own provider with a grant
  bool hosted = false;                    // built for the account service's hosted model
  asset_transactions::CreatorCredentials creator_credentials;
  // The kinds the service generates for the turn itself: "image" and "audio" only.
  std::vector<std::string> service_generated_kinds;

  runtime::SharedDirectorProof runtime_proof;  // kept for the length of the turn
  std::string node_path;
  std::string codex_path;
  std::string coordinator_path;
  std::string service_origin;
  std::optional<std::uint64_t> model_context_window;
  runtime::SecretBytes provider_token;  // empty unless hosted
  std::string context_expires_at;
  std::chrono::steady_clock::time_point context_expiry{};
  std::optional<std::chrono::steady_clock::time_point> provider_token_deadline;
  runtime::SecretBytes renewal_token;  // empty unless hosted
  std::optional<TurnBoundaryGrant> boundary_grant;
  std::filesystem::path job_owner_path;
};

// The context of a turn on the user's own provider: asks for the library boundary grant with
// the kinds of the creator keys present, drops every key whose kind was not granted, and lasts
// twelve hours. `executable` is the running program's path (the job owner sits beside it).
[[nodiscard]] std::expected<TurnServiceContext, DirectorFailure> build_turn_service_context(
    const runtime::SharedDirectorProof& proof, const std::filesystem::path& db_path,
    std::string_view current_message, TurnProviderChoice provider, asset_transactions::CreatorCredentials credentials,
    const std::atomic<bool>* stop, const common::Result<std::string>& executable);

// The context of a turn on the service's hosted model, from its provider session.
[[nodiscard]] std::expected<TurnServiceContext, DirectorFailure> build_hosted_turn_service_context(
    const runtime::SharedDirectorProof& proof, const std::filesystem::path& db_path, std::string_view chat_id,
    std::string_view current_message_sha256, asset_transactions::CreatorCredentials credentials,
    const std::atomic<bool>* stop, const common::Result<std::string>& executable);

// The provider token's deadline: the renewal deadline less the gap between the two expiry
// times (the renewal deadline itself for a negative gap); none when either time does not parse
// or the result falls before the monotonic clock's origin.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> provider_token_deadline(
    std::string_view expires_at, std::string_view renewal_expires_at,
    std::chrono::steady_clock::time_point renewal_deadline);

}  // namespace quillory::director
