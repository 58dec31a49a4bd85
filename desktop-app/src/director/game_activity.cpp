#include "director/game_activity.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "account/local_client_credentials.h"
#include "asset_transactions/project_identity.h"
#include "common/game_activity_body.h"
#include "common/thread.h"
#include "diagnostics/product_events.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "path_policy/project_root.h"
#include "play_packs/download_key.h"
#include "runtime/service_client.h"

namespace quillory::director {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHandshakeBodyLimit = 64 * 1024;
constexpr auto kActivityInterval = 30s;

std::string without_trailing_slashes(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string_view game_activity_kind_text(GameActivityKind kind) {
  switch (kind) {
    case GameActivityKind::turn: return "turn";
    case GameActivityKind::agent_step: return "agent_step";
    case GameActivityKind::play: return "play";
    case GameActivityKind::own_play: return "own_play";
    case GameActivityKind::active: return "active";
  }
  return "active";
}

bool complete_install_handshake(const std::filesystem::path& db_path) {
  auto key = play_packs::resolve_download_key(db_path);
  if (!key) return false;
  auto base = runtime::account_server_url();
  if (!base) return false;
  auto client = runtime::shared_service_client(5s);
  if (!client) return false;
  auto request = runtime::add_service_traceparent(
      *client, "GET", without_trailing_slashes(*base) + "/v1/desktop/install-page?dk=" + *key);
  auto response = runtime::send_service_request(request, kHandshakeBodyLimit);
  if (!response || !is_success(response->status) || response->body_at_limit) return false;
  const auto body = nlohmann::json::parse(response->body.view(), nullptr, false);
  if (!body.is_object()) return false;
  const auto skip = body.find("skipPage");
  if (skip == body.end() || !skip->is_boolean() || !skip->get<bool>()) return false;
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return false;
  return local_state::write_setting(*connection, "install_handshake_opened", "download_key").has_value();
}

common::Result<void> report_game_activity(const std::filesystem::path& db_path,
                                          const std::filesystem::path& project_folder, GameActivityKind kind) {
  if (!diagnostics::usage_data_allowed(db_path)) return common::fail("usage_data_off");
  auto credential =
      account::read_local_client_credential(account::local_client_credential_folder(db_path), "account-session");
  if (!credential) return std::unexpected(credential.error());
  if (!*credential) return common::fail("signed_out");
  auto root = path_policy::open_project_root(project_folder.string());
  if (!root) return std::unexpected(root.error());
  auto identity = asset_transactions::ensure_local_asset_project_identity(*root);
  if (!identity) return std::unexpected(identity.error());
  auto base = runtime::account_server_url();
  if (!base) return std::unexpected(base.error());
  auto client = runtime::shared_service_client(8s);
  if (!client) return common::fail("client_failed:" + client.error().text());
  auto request = runtime::add_service_traceparent(*client, "POST",
                                                  without_trailing_slashes(*base) + "/v1/local-client/game-activity");
  request.bearer = std::move(**credential);
  request.body = runtime::SecretBytes(common::game_activity_body(*identity, game_activity_kind_text(kind)));
  request.content_type = "application/json";
  auto response = runtime::send_service_request(request, 0);
  if (!response) return common::fail("request_failed");
  if (!is_success(response->status)) return common::fail("http_" + std::to_string(response->status));
  return {};
}

std::optional<GameActivityStop> start_turn_game_activity_thread(std::filesystem::path db_path,
                                                               std::filesystem::path game_folder) {
  auto [stop, stopped] = common::make_oneshot<bool>();
  auto thread = common::spawn_named(
      "quillory-game-activity-turn",
      [db_path = std::move(db_path), game_folder = std::move(game_folder),
       stopped = std::make_shared<common::OneshotReceiver<bool>>(std::move(stopped))]() {
        for (;;) {
          if (auto reported = report_game_activity(db_path, game_folder, GameActivityKind::active); !reported) {
            std::fprintf(stderr, "game_activity_not_reported:active:%s\n", reported.error().text().c_str());
          }
          auto message = stopped->receive_for(kActivityInterval);
          if (message || message.error() == common::ReceiveError::sender_gone) return;
        }
      });
  if (!thread) {
    std::fprintf(stderr, "game_activity_thread_failed:%s\n", thread.error().text().c_str());
    return std::nullopt;
  }
  thread->detach();
  return std::move(stop);
}

}  // namespace quillory::director
