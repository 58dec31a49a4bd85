#include "account/turn_grants.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "account/local_client_credentials.h"
#include "account/request_threads.h"
#include "common/text.h"
#include "common/time_text.h"
#include "common/uuid.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/local_client.h"
#include "platform/clock.h"
#include "runtime/server_clock.h"
#include "runtime/service_client.h"

namespace quillory::account {
namespace {

using Clock = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;
using Failure = std::unexpected<AccountServiceFailure>;

constexpr std::string_view kProviderTokenPath = "/v1/local-client/codex-app-server/provider-token";
constexpr std::size_t kSuccessBodyLimit = 262'145;
constexpr std::size_t kRefusalBodyLimit = 16'384;
constexpr std::size_t kMaxTokenBytes = 16'384;
constexpr std::string_view kBoundaryPath = "/v1/local-client/asset-boundary";
constexpr std::string_view kTurnLifetimeQuery = "?lifetime=turn";

Failure failure(std::string code, bool close) { return Failure(AccountServiceFailure{std::move(code), close}); }

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_asset_turn_nonce(const std::string* text) {
  return text != nullptr && text->starts_with("assetturn_") &&
         common::is_canonical_uuid_v4(std::string_view(*text).substr(10));
}

struct ClockReference {
  Wall::time_point reference;
  Clock::time_point receipt;
  Clock::duration slack{};
};

// Printable ASCII and tab only.
bool is_header_text(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

ClockReference clock_reference(const runtime::ServiceResponse& response, Clock::time_point sent, bool report_local_clock) {
  ClockReference ref{platform::clock().wall_now(), platform::clock().now(), {}};
  (void)runtime::note_server_clock_offset(response.headers);
  const std::string* date = nullptr;
  for (const auto& [name, value] : response.headers) {
    if (name.size() == 4 && (name[0] | 0x20) == 'd' && (name[1] | 0x20) == 'a' && (name[2] | 0x20) == 't' &&
        (name[3] | 0x20) == 'e') {
      date = &value;
      break;
    }
  }
  std::string why = "absent";
  if (date != nullptr && is_header_text(*date)) {
    if (auto parsed = runtime::parse_rfc2822_time(*date)) {
      ref.reference = *parsed;
      const auto elapsed = ref.receipt - sent;
      ref.slack = elapsed > Clock::duration::max() - std::chrono::seconds(1) ? Clock::duration::max()
                                                                             : elapsed + std::chrono::seconds(1);
      return ref;
    }
    std::string shown;
    for (char c : *date) {
      if (c >= 0x20 && c <= 0x7e && shown.size() < 120) shown.push_back(c);
    }
    why = "malformed=\"" + shown + "\"";
  }
  if (!report_local_clock) return ref;
  std::fprintf(stderr, "provider_token_response_date_unusable:%s:localClock=%s\n", why.c_str(),
               common::format_utc_time(ref.reference).c_str());
  return ref;
}

std::optional<Wall::time_point> after_reference(const std::string* text, const ClockReference& ref) {
  if (text == nullptr) return std::nullopt;
  auto parsed = common::parse_rfc3339(*text);
  if (!parsed || *parsed <= ref.reference) return std::nullopt;
  return *parsed;
}

std::optional<Clock::time_point> deadline_of(Wall::time_point expiry, const ClockReference& ref) {
  auto remaining = std::chrono::duration_cast<Clock::duration>(expiry - ref.reference);
  remaining = remaining > ref.slack ? remaining - ref.slack : Clock::duration::zero();
  if (remaining > Clock::time_point::max() - ref.receipt) return std::nullopt;
  return ref.receipt + remaining;
}

const std::string* text_field(const nlohmann::json& body, const char* key) {
  auto at = body.find(key);
  if (at == body.end() || !at->is_string()) return nullptr;
  return at->get_ptr<const std::string*>();
}

// Moves a token out of the parsed answer into a wiping buffer and zeros the parser's copy.
runtime::SecretBytes take_secret(nlohmann::json& body, const char* key) {
  auto at = body.find(key);
  if (at == body.end() || !at->is_string()) return {};
  auto& text = at->get_ref<std::string&>();
  runtime::SecretBytes secret(text);
  runtime::wipe_bytes(std::span(text.data(), text.size()));
  return secret;
}

void wipe_json_strings(nlohmann::json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    runtime::wipe_bytes(std::span(text.data(), text.size()));
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_json_strings(item);
  }
}

std::expected<ProviderTokenSession, AccountServiceFailure> check_answer(nlohmann::json& body,
                                                                        const std::string& local_client_id,
                                                                        const ClockReference& ref) {
  if (!body.is_object()) return failure("provider_token_response_invalid", true);
  const auto ok = body.find("ok");
  if (ok == body.end() || !ok->is_boolean() || !ok->get<bool>()) return failure("provider_token_response_invalid", true);
  const std::string* provider = text_field(body, "provider");
  const std::string* authority = text_field(body, "authority");
  const std::string* client = text_field(body, "localClientId");
  const std::string* nonce = text_field(body, "assetTurnNonce");
  if (provider == nullptr || *provider != "quillory" || authority == nullptr || *authority != "local_client" ||
      client == nullptr || *client != local_client_id || !is_asset_turn_nonce(nonce) ||
      !after_reference(text_field(body, "expiresAt"), ref)) {
    return failure("provider_token_response_invalid", true);
  }
  const std::string* token = text_field(body, "token");
  if (token == nullptr || !has_token_shape(*token)) return failure("provider_token_response_invalid", true);
  const std::string* renewal = text_field(body, "renewalToken");
  if (renewal == nullptr || !has_token_shape(*renewal)) return failure("asset_boundary_token_invalid", true);
  if (!after_reference(text_field(body, "expiresAt"), ref)) return failure("provider_token_expiry_invalid", true);
  const auto renewal_expiry = after_reference(text_field(body, "renewalExpiresAt"), ref);
  const auto renewal_deadline = renewal_expiry ? deadline_of(*renewal_expiry, ref) : std::nullopt;
  if (!renewal_deadline) return failure("renewal_token_expiry_invalid", true);
  const std::string* boundary = text_field(body, "assetBoundaryToken");
  if (boundary == nullptr || !has_token_shape(*boundary)) return failure("asset_boundary_token_invalid", true);
  const auto boundary_expiry = after_reference(text_field(body, "assetBoundaryExpiresAt"), ref);
  const auto boundary_deadline = boundary_expiry ? deadline_of(*boundary_expiry, ref) : std::nullopt;
  if (!boundary_deadline) return failure("asset_boundary_expiry_invalid", true);
  if (!is_asset_turn_nonce(nonce)) return failure("asset_turn_nonce_invalid", true);

  ProviderTokenSession session;
  if (auto window = body.find("contextWindow"); window != body.end() && window->is_number_unsigned()) {
    session.context_window = window->get<std::uint64_t>();
  }
  session.provider_token_expires_at = *text_field(body, "expiresAt");
  session.local_client_id = local_client_id;
  session.asset_boundary_expires_at = *text_field(body, "assetBoundaryExpiresAt");
  session.asset_boundary_deadline = *boundary_deadline;
  session.asset_turn_nonce = *nonce;
  session.renewal_expires_at = *text_field(body, "renewalExpiresAt");
  session.renewal_deadline = *renewal_deadline;
  session.provider_token = take_secret(body, "token");
  session.renewal_token = take_secret(body, "renewalToken");
  session.asset_boundary_token = take_secret(body, "assetBoundaryToken");
  return session;
}

std::string refusal_code(const runtime::SecretBytes& body) {
  auto parsed = nlohmann::json::parse(body.view(), nullptr, false);
  std::string code;
  if (parsed.is_object()) {
    if (const std::string* error = text_field(parsed, "error")) {
      if (*error == "local_client_model_unknown") code = "local_director_model_unavailable";
      if (*error == "local_client_model_disabled") code = "local_director_model_disabled";
    }
  }
  wipe_json_strings(parsed);
  return code;
}

std::vector<std::string> text_list(const nlohmann::json& body, const char* key) {
  std::vector<std::string> out;
  auto at = body.find(key);
  if (at == body.end() || !at->is_array()) return out;
  for (const auto& item : *at) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

bool is_refusal_code(const std::string& text) {
  if (text.empty() || text.size() > 128 || !(text[0] >= 'a' && text[0] <= 'z')) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A 1 s pause before the one retry of an overloaded service, cut short by a stop.
bool wait_before_retry(const std::atomic<bool>* stop) {
  for (int slice = 0; slice < 10; ++slice) {
    if (stop != nullptr && stop->load()) return false;
    platform::clock().sleep_for(std::chrono::milliseconds(100));
  }
  return stop == nullptr || !stop->load();
}

GiveUpTest give_up_on(const std::atomic<bool>* stop) {
  return [stop] { return stop != nullptr && stop->load(); };
}

bool is_plan_model_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

}  // namespace

std::optional<std::string> parse_plan_model_key(std::string_view key) {
  const std::string_view trimmed = common::trim_unicode_white_space(key);
  if (trimmed == "plan:auto") return std::string("auto");
  constexpr std::string_view kPrefix = "plan:or:";
  if (!trimmed.starts_with(kPrefix) || trimmed.size() < 9 || trimmed.size() > 198) return std::nullopt;
  for (char c : trimmed.substr(kPrefix.size())) {
    if (!is_plan_model_char(c)) return std::nullopt;
  }
  return std::string(trimmed.substr(5));
}

nlohmann::ordered_json build_provider_token_request_body(std::string_view local_client_id,
                                                         const std::optional<std::string>& model_key,
                                                         std::string_view current_message_sha256,
                                                         const std::optional<std::string>& reasoning_effort) {
  nlohmann::ordered_json body{{"localClientId", local_client_id},
                              {"currentMessageSha256", current_message_sha256},
                              {"runtimePlatform", "windows"},
                              {"renewal", true},
                              {"contextWindow", true}};
  if (model_key && !model_key->empty() && *model_key != "auto") {
    body["modelKey"] = *model_key;
    if (reasoning_effort && !reasoning_effort->empty()) body["reasoningEffort"] = *reasoning_effort;
  }
  return body;
}

std::unique_lock<std::mutex> lock_account_authority() {
  static std::mutex authority;
  return std::unique_lock(authority);
}

bool has_token_shape(std::string_view token) {
  if (token.size() > kMaxTokenBytes) return false;
  const auto dot = token.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (i != dot && !is_token_char(token[i])) return false;
  }
  return true;
}

namespace {

// The local client id from the state database, made on first use.
std::expected<std::string, AccountServiceFailure> local_client_id_of(const std::filesystem::path& db_path) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return failure(connection.error().text(), true);
  auto id = local_state::read_or_create_local_client_id(*connection);
  if (!id) return failure(id.error().text(), true);
  return std::move(*id);
}

}  // namespace

std::expected<ProviderTokenSession, AccountServiceFailure> request_provider_token(
    const std::filesystem::path& db_path, std::string_view chat_id, std::string_view current_message_sha256,
    const std::atomic<bool>* stop) {
  if (!is_lower_hex_digest(current_message_sha256)) return failure("provider_token_current_message_hash_invalid", false);
  auto authority = lock_account_authority();
  std::string local_client_id;
  std::optional<std::string> model_key;
  std::optional<std::string> reasoning_effort;
  {
    auto connection = local_state::open_local_state_db(db_path);
    if (!connection) return failure(connection.error().text(), true);
    auto id = local_state::read_or_create_local_client_id(*connection);
    if (!id) return failure(id.error().text(), true);
    local_client_id = std::move(*id);
    auto chat = local_state::get_chat(*connection, chat_id);
    if (!chat) return failure(chat.error().text(), true);
    if (*chat && (*chat)->model_key) {
      model_key = parse_plan_model_key(*(*chat)->model_key);
      if (model_key) reasoning_effort = (*chat)->reasoning_effort;
    }
  }
  const auto credentials = local_client_credential_folder(db_path);
  auto session = read_local_client_credential(credentials, kAccountSessionEntry);
  if (!session) return failure(session.error().text(), true);
  if (!*session) return failure("account_authentication_required", true);
  auto client = runtime::shared_service_client(std::chrono::seconds(15));
  if (!client) return failure("provider_token_client_failed", true);
  auto origin = runtime::account_server_url();
  if (!origin) return failure(origin.error().text(), true);

  auto request = runtime::add_service_traceparent(*client, "POST", *origin + std::string(kProviderTokenPath));
  request.bearer = std::move(**session);
  const auto body = build_provider_token_request_body(local_client_id, model_key, current_message_sha256,
                                                     reasoning_effort);
  request.body = runtime::SecretBytes(body.dump());
  request.content_type = "application/json";
  const auto sent = platform::clock().now();
  // The status decides how much of the body is wanted; the larger limit is read and a refusal's
  // body is cut to its own limit afterwards.
  auto sent_on_thread = run_account_request_thread(std::move(request), kSuccessBodyLimit, give_up_on(stop));
  using Kind = RequestThreadOutcome::Kind;
  if (sent_on_thread.kind == Kind::gave_up) return failure("local_director_cancelled", false);
  if (sent_on_thread.kind != Kind::answered) return failure("provider_token_request_failed", false);
  auto& response = sent_on_thread.answer;
  const ClockReference ref = clock_reference(*response, sent, true);
  const long status = response->status;
  if (status == 401) {
    if (auto deleted = delete_local_client_credential(credentials, kAccountSessionEntry); !deleted) {
      return failure(deleted.error().text(), true);
    }
    return failure("account_authentication_required", true);
  }
  if (status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599)) {
    return failure("provider_token_http_" + std::to_string(status), false);
  }
  if (status < 200 || status > 299) {
    runtime::SecretBytes refusal(response->body.view().substr(0, kRefusalBodyLimit));
    if (status == 400 || status == 403) {
      if (auto code = refusal_code(refusal); !code.empty()) return failure(code, false);
    }
    return failure("provider_token_http_" + std::to_string(status), true);
  }
  if (response->body_at_limit) return failure("provider_token_response_too_large", true);
  auto parsed = nlohmann::json::parse(response->body.view(), nullptr, false);
  if (parsed.is_discarded()) return failure("provider_token_response_invalid", true);
  auto checked = check_answer(parsed, local_client_id, ref);
  wipe_json_strings(parsed);
  return checked;
}

}  // namespace quillory::account

namespace quillory::account {

std::expected<LibraryBoundaryGrant, AccountServiceFailure> request_library_boundary_grant(
    const std::filesystem::path& db_path, std::string_view current_message_sha256,
    const std::vector<std::string>& generate, bool agent_mode, const std::atomic<bool>* stop) {
  if (!is_lower_hex_digest(current_message_sha256)) return failure("library_boundary_message_hash_invalid", false);
  auto authority = lock_account_authority();
  auto client_id = local_client_id_of(db_path);
  if (!client_id) return std::unexpected(client_id.error());
  const std::string local_client_id = std::move(*client_id);
  auto origin = runtime::account_server_url();
  if (!origin) return failure(origin.error().text(), true);
  auto client = runtime::shared_service_client(std::chrono::seconds(15));
  if (!client) return failure("library_boundary_client_failed", true);
  const auto credentials = local_client_credential_folder(db_path);
  auto session = read_local_client_credential(credentials, kAccountSessionEntry);
  if (!session) return failure(session.error().text(), true);
  if (!*session) return failure("account_authentication_required", true);

  nlohmann::json body{{"localClientId", local_client_id}, {"currentMessageSha256", current_message_sha256}};
  if (!generate.empty()) body["generate"] = generate;
  if (agent_mode) body["agent"] = true;
  const std::string body_text = body.dump();
  const std::string url = *origin + std::string(kBoundaryPath) + (agent_mode ? "" : std::string(kTurnLifetimeQuery));
  Clock::time_point sent{};
  auto send = [&]() -> std::expected<runtime::ServiceResponse, AccountServiceFailure> {
    auto request = runtime::add_service_traceparent(*client, "POST", url);
    request.bearer = runtime::SecretBytes((*session)->view());
    request.body = runtime::SecretBytes(body_text);
    request.content_type = "application/json";
    sent = platform::clock().now();
    auto outcome = run_account_request_thread(std::move(request), kSuccessBodyLimit, give_up_on(stop));
    using Kind = RequestThreadOutcome::Kind;
    if (outcome.kind == Kind::answered) return std::move(*outcome.answer);
    if (outcome.kind == Kind::gave_up) return failure("local_director_cancelled", false);
    if (outcome.kind == Kind::no_thread) return failure("library_boundary_client_failed", false);
    if (outcome.failure->code() == "request_stopped") return failure("local_director_cancelled", false);
    if (outcome.failure->code() == "request_timed_out") return failure("account_session_unreachable:timeout", false);
    const std::string& text = outcome.failure->text();
    return failure("account_session_unreachable:" + text.substr(text.find(':') + 1), false);
  };
  auto response = send();
  if (!response) return std::unexpected(response.error());
  if (response->status >= 502 && response->status <= 504) {
    if (!wait_before_retry(stop)) return failure("local_director_cancelled", false);
    response = send();
    if (!response) return std::unexpected(response.error());
  }
  const ClockReference ref = clock_reference(*response, sent, false);
  const long status = response->status;
  if (status == 401) {
    if (auto deleted = delete_local_client_credential(credentials, kAccountSessionEntry); !deleted) {
      return failure(deleted.error().text(), true);
    }
    return failure("account_authentication_required", true);
  }
  if (status < 200 || status > 299) {
    auto refusal = nlohmann::json::parse(response->body.view().substr(0, kRefusalBodyLimit), nullptr, false);
    std::string code = "library_boundary_http_" + std::to_string(status);
    if (const std::string* error = refusal.is_object() ? text_field(refusal, "error") : nullptr;
        error != nullptr && is_refusal_code(*error)) {
      code = *error;
    }
    wipe_json_strings(refusal);
    return failure(code, status == 403);
  }
  if (response->body_at_limit) return failure("library_boundary_response_invalid", true);
  auto answer = nlohmann::json::parse(response->body.view(), nullptr, false);
  const auto ok = answer.is_object() ? answer.find("ok") : answer.end();
  if (!answer.is_object() || ok == answer.end() || !ok->is_boolean() || !ok->get<bool>() ||
      text_field(answer, "assetBoundaryToken") == nullptr || text_field(answer, "assetBoundaryExpiresAt") == nullptr ||
      text_field(answer, "assetTurnNonce") == nullptr) {
    wipe_json_strings(answer);
    return failure("library_boundary_response_invalid", true);
  }
  LibraryBoundaryGrant grant;
  const auto granted = text_list(answer, "generate");
  for (const auto& kind : generate) {
    if (std::ranges::find(granted, kind) != granted.end()) {
      grant.granted_kinds.push_back(kind);
    } else {
      std::fprintf(stderr, "library_boundary_generation_not_granted:%s\n", kind.c_str());
    }
  }
  for (const auto& kind : text_list(answer, "accountGenerate")) {
    if (kind == "image" || kind == "audio") grant.account_kinds.push_back(kind);
  }
  const std::string* boundary = text_field(answer, "assetBoundaryToken");
  if (!has_token_shape(*boundary)) {
    wipe_json_strings(answer);
    return failure("asset_boundary_token_invalid", true);
  }
  const auto expiry = after_reference(text_field(answer, "assetBoundaryExpiresAt"), ref);
  const auto deadline = expiry ? deadline_of(*expiry, ref) : std::nullopt;
  if (!deadline) {
    wipe_json_strings(answer);
    return failure("library_boundary_expiry_invalid", true);
  }
  if (!is_asset_turn_nonce(text_field(answer, "assetTurnNonce"))) {
    wipe_json_strings(answer);
    return failure("library_boundary_turn_nonce_invalid", true);
  }
  grant.local_client_id = local_client_id;
  grant.boundary_expires_at = *text_field(answer, "assetBoundaryExpiresAt");
  grant.turn_nonce = *text_field(answer, "assetTurnNonce");
  grant.boundary_deadline = *deadline;
  grant.boundary_token = take_secret(answer, "assetBoundaryToken");
  grant.session_token = std::move(**session);
  wipe_json_strings(answer);
  return grant;
}

}  // namespace quillory::account
