#include "director/turn_service_context.h"

#include "account/turn_grants.h"
#include "common/digest.h"
#include "common/time_text.h"
#include "director/turn_preparation.h"
#include "platform/clock.h"
#include "runtime/service_client.h"

namespace quillory::director {
namespace {

constexpr auto kOwnProviderContextLifetime = std::chrono::seconds(43'200);

DirectorFailure failure_of(const account::AccountServiceFailure& failure) {
  DirectorFailure out = director_failure_from_code(failure.code);
  out.close = failure.close;
  return out;
}

bool contains(const std::vector<std::string>& kinds, std::string_view kind) {
  for (const auto& item : kinds) {
    if (item == kind) return true;
  }
  return false;
}

void take_runtime_paths(TurnServiceContext& context, const runtime::SharedDirectorProof& proof) {
  if (proof) {
    context.node_path = proof->node_path;
    context.codex_path = proof->codex_path;
    context.coordinator_path = proof->coordinator_path;
  }
  context.runtime_proof = proof;
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> provider_token_deadline(
    std::string_view expires_at, std::string_view renewal_expires_at,
    std::chrono::steady_clock::time_point renewal_deadline) {
  auto expiry = common::parse_rfc3339(expires_at);
  auto renewal = common::parse_rfc3339(renewal_expires_at);
  if (!expiry || !renewal) return std::nullopt;
  const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*renewal - *expiry);
  if (gap < std::chrono::steady_clock::duration::zero()) return renewal_deadline;
  if (renewal_deadline.time_since_epoch() < gap) return std::nullopt;
  return renewal_deadline - gap;
}

std::expected<TurnServiceContext, DirectorFailure> build_turn_service_context(
    const runtime::SharedDirectorProof& proof, const std::filesystem::path& db_path,
    std::string_view current_message, TurnProviderChoice provider, asset_transactions::CreatorCredentials credentials,
    const std::atomic<bool>* stop, const common::Result<std::string>& executable) {
  std::vector<std::string> kinds;
  if (credentials.picture_openrouter) kinds.emplace_back("image");
  if (credentials.model_tripo) kinds.emplace_back("model");
  if (credentials.sound_elevenlabs) kinds.emplace_back("audio");
  auto grant = account::request_library_boundary_grant(db_path, common::sha256_hex(current_message), kinds, false, stop);
  if (!grant) return std::unexpected(failure_of(grant.error()));

  TurnServiceContext context;
  // A key whose kind was not granted is dropped here; its buffer wipes itself on release.
  if (!contains(grant->granted_kinds, "image")) credentials.picture_openrouter.reset();
  if (!contains(grant->granted_kinds, "model")) credentials.model_tripo.reset();
  if (!contains(grant->granted_kinds, "audio")) credentials.sound_elevenlabs.reset();
  for (const char* kind : {"image", "audio"}) {
    if (contains(grant->account_kinds, kind)) context.service_generated_kinds.emplace_back(kind);
  }
  take_runtime_paths(context, proof);
  auto job_owner = find_job_owner_program_beside(executable);
  if (!job_owner) return std::unexpected(job_owner.error());
  auto origin = runtime::account_server_url();
  if (!origin) return std::unexpected(director_failure_from_code(origin.error().text()));

  context.local_model = std::move(provider.local_model);
  context.model_key = std::move(provider.model_key);
  context.claude_code = std::move(provider.claude_code);
  context.creator_credentials = std::move(credentials);
  context.library_boundary_granted = true;
  context.service_origin = std::move(*origin);
  context.job_owner_path = std::move(*job_owner);
  context.context_expires_at = common::format_utc_time(platform::clock().wall_now() + kOwnProviderContextLifetime);
  context.context_expiry = platform::clock().now() + kOwnProviderContextLifetime;
  context.boundary_grant = TurnBoundaryGrant{std::move(grant->local_client_id), std::move(grant->boundary_token),
                                             std::move(grant->boundary_expires_at), std::move(grant->turn_nonce),
                                             grant->boundary_deadline};
  return context;
}

std::expected<TurnServiceContext, DirectorFailure> build_hosted_turn_service_context(
    const runtime::SharedDirectorProof& proof, const std::filesystem::path& db_path, std::string_view chat_id,
    std::string_view current_message_sha256, asset_transactions::CreatorCredentials credentials,
    const std::atomic<bool>* stop, const common::Result<std::string>& executable) {
  auto session = account::request_provider_token(db_path, chat_id, current_message_sha256, stop);
  if (!session) return std::unexpected(failure_of(session.error()));
  TurnServiceContext context;
  context.provider_token_deadline =
      provider_token_deadline(session->provider_token_expires_at, session->renewal_expires_at, session->renewal_deadline);
  take_runtime_paths(context, proof);
  auto job_owner = find_job_owner_program_beside(executable);
  if (!job_owner) return std::unexpected(job_owner.error());
  auto origin = runtime::account_server_url();
  if (!origin) return std::unexpected(director_failure_from_code(origin.error().text()));

  context.model_context_window = session->context_window;
  context.service_origin = std::move(*origin);
  context.provider_token = std::move(session->provider_token);
  context.context_expires_at = std::move(session->provider_token_expires_at);
  context.context_expiry = session->renewal_deadline;
  context.renewal_token = std::move(session->renewal_token);
  context.boundary_grant = TurnBoundaryGrant{std::move(session->local_client_id),
                                             std::move(session->asset_boundary_token),
                                             std::move(session->asset_boundary_expires_at),
                                             std::move(session->asset_turn_nonce), session->asset_boundary_deadline};
  context.job_owner_path = std::move(*job_owner);
  context.creator_credentials = std::move(credentials);
  context.hosted = true;
  return context;
}

}  // namespace quillory::director
