#include "account/turn_grants.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "account/local_client_credentials.h"
#include "account/request_threads.h"
#include "local_state/chat_model.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/local_client.h"
#include "quillory_service_standin.h"
#include "runtime/server_clock.h"
#include "runtime/service_client.h"
#include "support/mkdtemp_folder.h"

namespace quillory::account {
namespace {

using quillory::testing::QuilloryServiceStandin;
using quillory::testing::StandinReply;

constexpr const char* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kServiceDate = "Thu, 17 Dec 2026 12:00:00 GMT";
constexpr const char* kSessionToken = "sessionhead.sessionsecretpart";

class ProviderToken : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-provider-token-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "state" / "local-state.sqlite3";
    auto connection = local_state::open_local_state_db(db_path_);
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    auto id = local_state::read_or_create_local_client_id(*connection);
    ASSERT_TRUE(id.has_value());
    client_id_ = *id;
    ASSERT_TRUE(store_local_client_credential(local_client_credential_folder(db_path_), kAccountSessionEntry,
                                              kSessionToken)
                    .has_value());
    standin_ = std::make_unique<QuilloryServiceStandin>(folder_);
    runtime::set_service_origin_for_tests(standin_->origin(), standin_->certificate_path());
  }
  void TearDown() override {
    runtime::clear_service_origin_for_tests();
    runtime::reset_server_clock_offset_for_tests();
    standin_.reset();
    test_support::remove_temp_folder(folder_);
  }

  nlohmann::json good_answer() const {
    return {{"ok", true},
            {"provider", "quillory"},
            {"authority", "local_client"},
            {"localClientId", client_id_},
            {"routeKey", "r"},
            {"modelKey", "m"},
            {"token", "provider.tokensecret"},
            {"expiresAt", "2026-12-17T12:10:00Z"},
            {"renewalToken", "renewal.tokensecret"},
            {"renewalExpiresAt", "2026-12-17T13:00:00Z"},
            {"assetBoundaryToken", "boundary.tokensecret"},
            {"assetBoundaryExpiresAt", "2026-12-17T12:30:00Z"},
            {"assetTurnNonce", "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e"},
            {"contextWindow", 200000}};
  }

  void answer(int status, std::string body, bool with_date = true) {
    StandinReply reply{status, {}, std::move(body)};
    if (with_date) reply.headers.emplace_back("Date", kServiceDate);
    reply.without_date = !with_date;
    standin_->script(std::move(reply));
  }

  std::expected<ProviderTokenSession, AccountServiceFailure> run(std::string_view digest = kDigest) {
    return request_provider_token(db_path_, "chat-1", digest, nullptr);
  }

  std::filesystem::path folder_;
  std::filesystem::path db_path_;
  std::string client_id_;
  std::unique_ptr<QuilloryServiceStandin> standin_;
};

TEST_F(ProviderToken, AGoodAnswerGivesTheSessionAndTheRequestCarriesWhatTheServiceNeeds) {
  answer(200, good_answer().dump());
  ::testing::internal::CaptureStderr();
  auto session = run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session.has_value()) << session.error().code;
  EXPECT_EQ(session->provider_token.view(), "provider.tokensecret");
  EXPECT_EQ(session->renewal_token.view(), "renewal.tokensecret");
  EXPECT_EQ(session->asset_boundary_token.view(), "boundary.tokensecret");
  EXPECT_EQ(session->context_window, 200000u);
  EXPECT_EQ(session->local_client_id, client_id_);
  EXPECT_LT(session->asset_boundary_deadline, session->renewal_deadline);

  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/v1/local-client/codex-app-server/provider-token");
  EXPECT_EQ(received[0].header("Authorization"), std::string("Bearer ") + kSessionToken);
  EXPECT_TRUE(received[0].has_header("traceparent"));
  const auto sent = nlohmann::json::parse(received[0].body);
  EXPECT_EQ(sent, (nlohmann::json{{"localClientId", client_id_},
                                  {"currentMessageSha256", kDigest},
                                  {"runtimePlatform", "windows"},
                                  {"renewal", true},
                                  {"contextWindow", true}}));
  EXPECT_EQ(err.find("tokensecret"), std::string::npos);
  EXPECT_EQ(err.find("sessionsecretpart"), std::string::npos);
  EXPECT_EQ(err.find("provider_token_response_date_unusable"), std::string::npos);
}

TEST_F(ProviderToken, ABadDigestIsRefusedBeforeAnythingIsSent) {
  for (const std::string& digest : {std::string(kDigest).substr(1), std::string(64, 'A'),
                                   std::string("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef")}) {
    auto result = run(digest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "provider_token_current_message_hash_invalid");
    EXPECT_FALSE(result.error().close);
  }
  EXPECT_TRUE(standin_->received().empty());
}

TEST_F(ProviderToken, AnswersThatFailTheirChecks) {
  struct Case {
    const char* key;
    nlohmann::json value;
    const char* code;
  };
  const Case cases[] = {
      {"localClientId", "local_client_someone-else", "provider_token_response_invalid"},
      {"expiresAt", "2026-12-17T12:00:00Z", "provider_token_response_invalid"},
      {"ok", false, "provider_token_response_invalid"},
      {"provider", "other", "provider_token_response_invalid"},
      {"assetTurnNonce", "assetturn_0F8FAD5B-D9CB-469F-A165-70867728950E", "provider_token_response_invalid"},
      {"token", "no-dot", "provider_token_response_invalid"},
      {"renewalToken", " a.b", "asset_boundary_token_invalid"},
      {"renewalExpiresAt", "2026-12-17T12:00:00Z", "renewal_token_expiry_invalid"},
      {"assetBoundaryToken", "a.b.c", "asset_boundary_token_invalid"},
      {"assetBoundaryExpiresAt", "2026-12-17T11:00:00Z", "asset_boundary_expiry_invalid"},
  };
  for (const Case& c : cases) {
    auto body = good_answer();
    body[c.key] = c.value;
    answer(200, body.dump());
    auto result = run();
    ASSERT_FALSE(result.has_value()) << c.key;
    EXPECT_EQ(result.error().code, c.code) << c.key;
    EXPECT_TRUE(result.error().close) << c.key;
  }
}

TEST_F(ProviderToken, TheAnswerMayHoldUpTo262144Bytes) {
  std::string body = good_answer().dump();
  body.append(262'144 - body.size(), ' ');
  answer(200, body);
  auto fits = run();
  EXPECT_TRUE(fits.has_value()) << fits.error().code;
  body.push_back(' ');
  answer(200, body);
  auto too_large = run();
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().code, "provider_token_response_too_large");
  EXPECT_TRUE(too_large.error().close);
}

TEST_F(ProviderToken, StatusesGiveTheirCodesAndCloseFlags) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    bool close;
  };
  const Case cases[] = {
      {503, "", "provider_token_http_503", false},
      {429, "", "provider_token_http_429", false},
      {404, "", "provider_token_http_404", true},
      {302, "", "provider_token_http_302", true},
      {400, R"({"error":"local_client_model_unknown"})", "local_director_model_unavailable", false},
      {403, R"({"error":"local_client_model_disabled"})", "local_director_model_disabled", false},
      {403, R"({"error":"other"})", "provider_token_http_403", true},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    auto result = run();
    ASSERT_FALSE(result.has_value()) << c.status;
    EXPECT_EQ(result.error().code, c.code) << c.status;
    EXPECT_EQ(result.error().close, c.close) << c.status;
  }
}

TEST_F(ProviderToken, A401DeletesTheStoredSessionAndNoSessionSendsNothing) {
  answer(401, "");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "account_authentication_required");
  EXPECT_TRUE(result.error().close);
  auto stored = read_local_client_credential(local_client_credential_folder(db_path_), kAccountSessionEntry);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value());

  auto again = run();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, "account_authentication_required");
  EXPECT_EQ(standin_->received().size(), 1u);
}

TEST_F(ProviderToken, WithoutADateTheLocalClockIsUsedAndSaysSo) {
  // Expiries far ahead so the local clock passes them too.
  auto body = good_answer();
  body["expiresAt"] = "2099-01-01T00:00:00Z";
  body["renewalExpiresAt"] = "2099-01-02T00:00:00Z";
  body["assetBoundaryExpiresAt"] = "2099-01-01T12:00:00Z";
  answer(200, body.dump(), false);
  ::testing::internal::CaptureStderr();
  auto session = run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(session.has_value());
  EXPECT_NE(err.find("provider_token_response_date_unusable:absent:localClock="), std::string::npos) << err;
}

using BoundaryGrant = ProviderToken;

nlohmann::json good_grant() {
  return {{"ok", true},
          {"assetBoundaryToken", "boundary.grantsecret"},
          {"assetBoundaryExpiresAt", "2026-12-17T12:30:00Z"},
          {"assetTurnNonce", "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"generate", {"audio"}},
          {"accountGenerate", {"model", "audio"}}};
}

TEST_F(BoundaryGrant, TheGrantNarrowsTheKindsAndNeverKeepsModelAsServiceGenerated) {
  answer(200, good_grant().dump());
  ::testing::internal::CaptureStderr();
  auto grant = request_library_boundary_grant(db_path_, kDigest, {"image", "audio"}, false, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(grant.has_value()) << grant.error().code;
  EXPECT_EQ(grant->granted_kinds, std::vector<std::string>{"audio"});
  EXPECT_EQ(grant->account_kinds, std::vector<std::string>{"audio"});
  EXPECT_EQ(grant->boundary_token.view(), "boundary.grantsecret");
  EXPECT_EQ(grant->session_token.view(), kSessionToken);
  EXPECT_EQ(grant->local_client_id, client_id_);
  EXPECT_NE(err.find("library_boundary_generation_not_granted:image"), std::string::npos);
  EXPECT_EQ(err.find("grantsecret"), std::string::npos);
  EXPECT_EQ(err.find("sessionsecretpart"), std::string::npos);
  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/v1/local-client/asset-boundary?lifetime=turn");
  EXPECT_EQ(received[0].header("Authorization"), std::string("Bearer ") + kSessionToken);
  EXPECT_TRUE(received[0].has_header("traceparent"));
  EXPECT_EQ(nlohmann::json::parse(received[0].body),
            (nlohmann::json{{"localClientId", client_id_}, {"currentMessageSha256", kDigest}, {"generate", {"image", "audio"}}}));
}

TEST_F(BoundaryGrant, NoKindsSendsNoGenerateList) {
  answer(200, good_grant().dump());
  auto grant = request_library_boundary_grant(db_path_, kDigest, {}, false, nullptr);
  ASSERT_TRUE(grant.has_value()) << grant.error().code;
  EXPECT_TRUE(grant->granted_kinds.empty());
  EXPECT_FALSE(nlohmann::json::parse(standin_->received().at(0).body).contains("generate"));
}

TEST_F(BoundaryGrant, FailuresGiveTheirCodesAndCloseFlags) {
  auto upper = request_library_boundary_grant(db_path_, std::string(64, 'A'), {}, false, nullptr);
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().code, "library_boundary_message_hash_invalid");
  EXPECT_TRUE(standin_->received().empty());

  struct Case {
    int status;
    std::string body;
    std::string code;
    bool close;
  };
  auto equal_expiry = good_grant();
  equal_expiry["assetBoundaryExpiresAt"] = "2026-12-17T12:00:00Z";
  auto bad_nonce = good_grant();
  bad_nonce["assetTurnNonce"] = "assetturn_x";
  auto bad_token = good_grant();
  bad_token["assetBoundaryToken"] = "nodot";
  const Case cases[] = {
      {403, R"({"error":"library_boundary_forbidden"})", "library_boundary_forbidden", true},
      {404, R"({"error":"Not Found"})", "library_boundary_http_404", false},
      {200, equal_expiry.dump(), "library_boundary_expiry_invalid", true},
      {200, bad_nonce.dump(), "library_boundary_turn_nonce_invalid", true},
      {200, bad_token.dump(), "asset_boundary_token_invalid", true},
      {200, R"({"ok":false})", "library_boundary_response_invalid", true},
      {401, "", "account_authentication_required", true},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    auto result = request_library_boundary_grant(db_path_, kDigest, {"model"}, false, nullptr);
    ASSERT_FALSE(result.has_value()) << c.code;
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().close, c.close) << c.code;
  }
  auto stored = read_local_client_credential(local_client_credential_folder(db_path_), kAccountSessionEntry);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value());
}

TEST_F(ProviderToken, TheChatsPlanModelAndEffortAreAskedFor) {
  auto connection = local_state::open_local_state_db(db_path_);
  ASSERT_TRUE(connection);
  auto chat = local_state::insert_chat_row(*connection, "c", "/games/g",
                                           path_policy::FilesystemIdentity::unix_variant(0x42, 7), std::nullopt);
  ASSERT_TRUE(chat) << chat.error().text();
  auto chosen = local_state::update_chat_model(*connection, chat->id, "plan:or:anthropic/claude-4", "high");
  ASSERT_TRUE(chosen) << chosen.error().text();
  answer(200, good_answer().dump());
  ASSERT_TRUE(request_provider_token(db_path_, chat->id, kDigest, nullptr).has_value());
  ASSERT_TRUE(local_state::update_chat_model(*connection, chat->id, "plan:auto", std::nullopt));
  answer(200, good_answer().dump());
  ASSERT_TRUE(request_provider_token(db_path_, chat->id, kDigest, nullptr).has_value());

  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].body, R"({"localClientId":")" + client_id_ + R"(","currentMessageSha256":")" + kDigest +
                                  R"(","runtimePlatform":"windows","renewal":true,"contextWindow":true,)"
                                  R"("modelKey":"or:anthropic/claude-4","reasoningEffort":"high"})");
  const auto automatic = nlohmann::json::parse(received[1].body);
  EXPECT_FALSE(automatic.contains("modelKey"));
  EXPECT_FALSE(automatic.contains("reasoningEffort"));
}

TEST(ProviderTokenBody, ModelKeysAndEffortsThatAreSent) {
  struct Case {
    std::string key;
    std::optional<std::string> sent;
  };
  const Case keys[] = {
      {"plan:auto", "auto"},
      {" plan:or:a/b ", "or:a/b"},
      {"plan:or:x", "or:x"},
      {"plan:or:", std::nullopt},
      {"plan:or:a b", std::nullopt},
      {"plan:or:a+b", std::nullopt},
      {"or:a/b", std::nullopt},
      {"plan:or:" + std::string(190, 'm'), "or:" + std::string(190, 'm')},
      {"plan:or:" + std::string(191, 'm'), std::nullopt},
  };
  for (const auto& c : keys) EXPECT_EQ(parse_plan_model_key(c.key), c.sent) << c.key;

  auto keys_of = [](const nlohmann::ordered_json& body) {
    std::vector<std::string> names;
    for (const auto& item : body.items()) names.push_back(item.key());
    return names;
  };
  const std::vector<std::string> plain{"localClientId", "currentMessageSha256", "runtimePlatform", "renewal",
                                       "contextWindow"};
  EXPECT_EQ(keys_of(build_provider_token_request_body("c", std::nullopt, kDigest, "high")), plain);
  EXPECT_EQ(keys_of(build_provider_token_request_body("c", "auto", kDigest, "high")), plain);
  EXPECT_EQ(keys_of(build_provider_token_request_body("c", "", kDigest, "high")), plain);
  auto with_model = plain;
  with_model.push_back("modelKey");
  EXPECT_EQ(keys_of(build_provider_token_request_body("c", "or:a/b", kDigest, "")), with_model);
  with_model.push_back("reasoningEffort");
  EXPECT_EQ(keys_of(build_provider_token_request_body("c", "or:a/b", kDigest, "low")), with_model);
}

TEST_F(BoundaryGrant, AgentModeAsksWithoutTheTurnLifetime) {
  answer(200, good_grant().dump());
  ::testing::internal::CaptureStderr();
  auto grant = request_library_boundary_grant(db_path_, kDigest, {"audio"}, true, nullptr);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(grant.has_value()) << grant.error().code;
  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/v1/local-client/asset-boundary");
  EXPECT_EQ(received[0].body, R"({"agent":true,"currentMessageSha256":")" + std::string(kDigest) +
                                  R"(","generate":["audio"],"localClientId":")" + client_id_ + R"("})");
}

TEST_F(BoundaryGrant, AStoppedTurnSendsNothing) {
  std::atomic<bool> stop{true};
  auto grant = request_library_boundary_grant(db_path_, kDigest, {}, false, &stop);
  ASSERT_FALSE(grant.has_value());
  EXPECT_EQ(grant.error().code, "local_director_cancelled");
  EXPECT_FALSE(grant.error().close);
  auto token = request_provider_token(db_path_, "chat-1", kDigest, &stop);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().code, "local_director_cancelled");
  EXPECT_TRUE(standin_->received().empty());
}

// A loopback port that takes connections and never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(ProviderToken, TheRequestThreadLetsTheCallerStopWaitingWithinItsStep) {
  auto client = runtime::shared_service_client(std::chrono::seconds(15));
  ASSERT_TRUE(client);
  int asked = 0;
  auto request = runtime::add_service_traceparent(*client, "POST", standin_->origin() + "/x");
  auto never = run_account_request_thread(std::move(request), 10, [&] { return ++asked > 0; });
  EXPECT_EQ(never.kind, RequestThreadOutcome::Kind::gave_up);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(standin_->received().empty());

  SilentPort silent;
  runtime::set_service_origin_for_tests(silent.origin(), standin_->certificate_path());
  const auto start = std::chrono::steady_clock::now();
  auto give_up_after = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(250); };
  auto waited = run_account_request_thread(runtime::add_service_traceparent(*client, "POST", silent.origin() + "/x"),
                                           10, give_up_after);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(waited.kind, RequestThreadOutcome::Kind::gave_up);
  EXPECT_LT(took, std::chrono::seconds(2));

  answer(503, "");
  runtime::set_service_origin_for_tests(standin_->origin(), standin_->certificate_path());
  auto answered = run_account_request_thread(runtime::add_service_traceparent(*client, "GET", standin_->origin() + "/y"),
                                             10, [] { return false; });
  ASSERT_EQ(answered.kind, RequestThreadOutcome::Kind::answered);
  EXPECT_EQ(answered.answer->status, 503);

  const std::string closed_origin = SilentPort().origin();
  runtime::set_service_origin_for_tests(closed_origin, standin_->certificate_path());
  auto refused = run_account_request_thread(runtime::add_service_traceparent(*client, "GET", closed_origin + "/z"), 10,
                                            [] { return false; });
  ASSERT_EQ(refused.kind, RequestThreadOutcome::Kind::transport_failure);
  EXPECT_EQ(refused.failure->text(), "request_failed:connect");
}

TEST(LocalClientCredentials, StoredOwnerOnlyAndReadBack) {
  const auto folder = test_support::make_temp_folder("quillory-credentials-");
  const auto store = local_client_credential_folder(folder / "local-state.sqlite3");
  auto none = read_local_client_credential(store, kAccountSessionEntry);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(store_local_client_credential(store, kAccountSessionEntry, "a.b").has_value());
  struct stat folder_facts {};
  struct stat file_facts {};
  ASSERT_EQ(::stat(store.c_str(), &folder_facts), 0);
  ASSERT_EQ(::stat((store / "account-session").c_str(), &file_facts), 0);
  EXPECT_EQ(folder_facts.st_mode & 0777, 0700u);
  EXPECT_EQ(file_facts.st_mode & 0777, 0600u);
  auto read = read_local_client_credential(store, kAccountSessionEntry);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->view(), "a.b");
  EXPECT_TRUE(delete_local_client_credential(store, kAccountSessionEntry).has_value());
  EXPECT_TRUE(delete_local_client_credential(store, kAccountSessionEntry).has_value());
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::account
