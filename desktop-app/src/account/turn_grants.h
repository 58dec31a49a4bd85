#pragma once
// The service grants of a director turn: the hosted provider session (provider token, renewal
// token and asset boundary) and, for the user's own provider, the library boundary grant. Every
// answer is checked before use.
// Tokens live only in wiping buffers and are never logged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/secret_bytes.h"

namespace quillory::account {

// A failed service exchange: its code and whether the turn's chat should close its session.
struct AccountServiceFailure {
  std::string code;
  bool close = false;
};

struct ProviderTokenSession {
  std::optional<std::uint64_t> context_window;
  runtime::SecretBytes provider_token;
  std::string provider_token_expires_at;
  std::string local_client_id;
  runtime::SecretBytes asset_boundary_token;
  std::string asset_boundary_expires_at;
  std::chrono::steady_clock::time_point asset_boundary_deadline;
  std::string asset_turn_nonce;
  runtime::SecretBytes renewal_token;
  std::string renewal_expires_at;
  std::chrono::steady_clock::time_point renewal_deadline;
};

// The requests below are sent on the account request thread: a raised `stop` ends the wait
// within 100 ms.

// Sign-in, session renewal, sign-out and token requests never overlap.
[[nodiscard]] std::unique_lock<std::mutex> lock_account_authority();

// At most 16,384 bytes, no white space at either end, two non-empty parts of ASCII letters,
// digits, "_" and "-" joined by one ".".
[[nodiscard]] bool has_token_shape(std::string_view token);

// The model the service is asked for, from a chat's model key: "plan:auto" gives "auto" and
// "plan:or:<id>" (id of ASCII letters, digits, "-", ".", "/", "_"; the whole key 9 to 198
// characters after trimming) gives "or:<id>"; any other key gives none.
[[nodiscard]] std::optional<std::string> parse_plan_model_key(std::string_view key);

// The provider-token request body. The model key is left out when missing, empty or "auto";
// the reasoning effort goes only with a model key and when not empty.
[[nodiscard]] nlohmann::ordered_json build_provider_token_request_body(std::string_view local_client_id,
                                                                       const std::optional<std::string>& model_key,
                                                                       std::string_view current_message_sha256,
                                                                       const std::optional<std::string>& reasoning_effort);

// Asks the service for this turn's provider session, with the model the chat chose. `current_message_sha256` must be 64
// lower-case hex digits. A raised `stop` ends the wait with "local_director_cancelled".
[[nodiscard]] std::expected<ProviderTokenSession, AccountServiceFailure> request_provider_token(
    const std::filesystem::path& db_path, std::string_view chat_id, std::string_view current_message_sha256,
    const std::atomic<bool>* stop);

// The asset-library boundary grant of one director turn ("?lifetime=turn").
struct LibraryBoundaryGrant {
  runtime::SecretBytes session_token;
  std::string local_client_id;
  runtime::SecretBytes boundary_token;
  std::string boundary_expires_at;
  std::string turn_nonce;
  // The requested kinds the service granted, in request order.
  std::vector<std::string> granted_kinds;
  // The kinds the service generates itself: only "image" and "audio" are kept.
  std::vector<std::string> account_kinds;
  std::chrono::steady_clock::time_point boundary_deadline;
};

// Asks for the turn's boundary grant with the creator-key kinds to generate. A requested kind
// the service does not grant is left out with a line on standard error, never a failure: the
// caller drops that key. One retry after 1 s for 502, 503 and 504. In agent mode (an outside
// agent's tool call, not a turn) the grant is asked without the turn lifetime and with
// "agent": true.
[[nodiscard]] std::expected<LibraryBoundaryGrant, AccountServiceFailure> request_library_boundary_grant(
    const std::filesystem::path& db_path, std::string_view current_message_sha256,
    const std::vector<std::string>& generate, bool agent_mode, const std::atomic<bool>* stop);

}  // namespace quillory::account
