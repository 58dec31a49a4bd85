#include "director/turn_service_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "account/local_client_credentials.h"
#include "common/time_text.h"
#include "platform/clock.h"
#include "quillory_service_standin.h"
#include "runtime/server_clock.h"
#include "runtime/service_client.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using quillory::testing::QuilloryServiceStandin;
using quillory::testing::StandinReply;

constexpr const char* kServiceDate = "Thu, 17 Dec 2026 12:00:00 GMT";

class TurnServiceContextBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-service-context-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "state" / "local-state.sqlite3";
    program_ = (folder_ / "quillory").string();
    std::filesystem::create_directory(db_path_.parent_path());
    std::ofstream(folder_ / "quillory-job-owner") << "#!/bin/sh\n";
    ASSERT_TRUE(account::store_local_client_credential(account::local_client_credential_folder(db_path_),
                                                       account::kAccountSessionEntry, "session.value")
                    .has_value());
    standin_ = std::make_unique<QuilloryServiceStandin>(folder_);
    runtime::set_service_origin_for_tests(standin_->origin(), standin_->certificate_path());
    proof_ = std::make_shared<runtime::DirectorRuntimeProof>(
        runtime::DirectorRuntimeProof{"/opt/node", "/opt/codex", "/opt/coordinator.js", {}});
  }
  void TearDown() override {
    runtime::clear_service_origin_for_tests();
    runtime::reset_server_clock_offset_for_tests();
    standin_.reset();
    test_support::remove_temp_folder(folder_);
  }
  void answer(const nlohmann::json& body) {
    standin_->script(StandinReply{200, {{"Date", kServiceDate}}, body.dump()});
  }

  std::filesystem::path folder_;
  std::filesystem::path db_path_;
  std::string program_;
  std::unique_ptr<QuilloryServiceStandin> standin_;
  runtime::SharedDirectorProof proof_;
};

TEST_F(TurnServiceContextBuild, TheGrantNarrowsTheCreatorKeys) {
  answer({{"ok", true},
          {"assetBoundaryToken", "boundary.token"},
          {"assetBoundaryExpiresAt", "2026-12-17T12:30:00Z"},
          {"assetTurnNonce", "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"generate", {"audio"}},
          {"accountGenerate", {"model", "audio", "image"}}});
  asset_transactions::CreatorCredentials keys;
  keys.picture_openrouter = runtime::SecretBytes("image-key");
  keys.sound_elevenlabs = runtime::SecretBytes("sound-key");
  platform::FakeClock clock(std::chrono::sys_days{std::chrono::December / 17 / 2026} + 11h);
  platform::ScopedClockOverride override(clock);
  auto context = build_turn_service_context(proof_, db_path_, "make a cat", {}, std::move(keys), nullptr, program_);
  ASSERT_TRUE(context.has_value()) << context.error().code;
  EXPECT_FALSE(context->creator_credentials.picture_openrouter.has_value());
  ASSERT_TRUE(context->creator_credentials.sound_elevenlabs.has_value());
  EXPECT_EQ(context->creator_credentials.sound_elevenlabs->view(), "sound-key");
  EXPECT_EQ(context->service_generated_kinds, (std::vector<std::string>{"image", "audio"}));
  EXPECT_TRUE(context->library_boundary_granted);
  EXPECT_FALSE(context->hosted);
  EXPECT_TRUE(context->provider_token.empty());
  EXPECT_EQ(context->context_expires_at, "2026-12-17T23:00:00+00:00");
  EXPECT_EQ(context->context_expiry, clock.now() + 12h);
  EXPECT_EQ(context->coordinator_path, "/opt/coordinator.js");
  EXPECT_EQ(context->service_origin, standin_->origin());
  EXPECT_EQ(context->job_owner_path, folder_ / "quillory-job-owner");
  ASSERT_TRUE(context->boundary_grant.has_value());
  EXPECT_EQ(context->boundary_grant->token.view(), "boundary.token");
  const auto sent = nlohmann::json::parse(standin_->received().at(0).body);
  EXPECT_EQ(sent["generate"], (nlohmann::json{"image", "audio"}));
}

TEST_F(TurnServiceContextBuild, FailuresCarryTheirCloseFlags) {
  standin_->script(StandinReply{401, {}, ""});
  auto refused = build_turn_service_context(proof_, db_path_, "x", {}, {}, nullptr, program_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "account_authentication_required");
  EXPECT_TRUE(refused.error().close);

  std::filesystem::remove(folder_ / "quillory-job-owner");
  ASSERT_TRUE(account::store_local_client_credential(account::local_client_credential_folder(db_path_),
                                                     account::kAccountSessionEntry, "session.value")
                  .has_value());
  answer({{"ok", true},
          {"assetBoundaryToken", "boundary.token"},
          {"assetBoundaryExpiresAt", "2026-12-17T12:30:00Z"},
          {"assetTurnNonce", "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e"}});
  auto no_owner = build_turn_service_context(proof_, db_path_, "x", {}, {}, nullptr, program_);
  ASSERT_FALSE(no_owner.has_value());
  EXPECT_EQ(no_owner.error().code, "local_director_install_incomplete:job_owner_missing");
  EXPECT_TRUE(no_owner.error().close);
}

TEST_F(TurnServiceContextBuild, AHostedContextCarriesTheProviderSession) {
  // The local client id is only known once the database exists; the first call creates it.
  standin_->script(StandinReply{503, {}, ""});
  ASSERT_FALSE(build_hosted_turn_service_context(proof_, db_path_, "chat", std::string(64, 'a'), {}, nullptr, program_));
  const std::string client_id =
      nlohmann::json::parse(standin_->received().at(0).body)["localClientId"].get<std::string>();
  answer({{"ok", true},
          {"provider", "quillory"},
          {"authority", "local_client"},
          {"localClientId", client_id},
          {"token", "provider.token"},
          {"expiresAt", "2026-12-17T12:10:00Z"},
          {"renewalToken", "renewal.token"},
          {"renewalExpiresAt", "2026-12-17T13:00:00Z"},
          {"assetBoundaryToken", "boundary.token"},
          {"assetBoundaryExpiresAt", "2026-12-17T12:30:00Z"},
          {"assetTurnNonce", "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"contextWindow", 1000}});
  asset_transactions::CreatorCredentials keys;
  keys.model_tripo = runtime::SecretBytes("tripo-key");
  auto context =
      build_hosted_turn_service_context(proof_, db_path_, "chat", std::string(64, 'a'), std::move(keys), nullptr, program_);
  ASSERT_TRUE(context.has_value()) << context.error().code;
  EXPECT_TRUE(context->hosted);
  EXPECT_FALSE(context->library_boundary_granted);
  EXPECT_EQ(context->provider_token.view(), "provider.token");
  EXPECT_EQ(context->renewal_token.view(), "renewal.token");
  EXPECT_EQ(context->model_context_window, 1000u);
  EXPECT_EQ(context->context_expires_at, "2026-12-17T12:10:00Z");
  ASSERT_TRUE(context->provider_token_deadline.has_value());
  EXPECT_EQ(context->context_expiry - *context->provider_token_deadline, 50min);
  EXPECT_EQ(context->creator_credentials.model_tripo->view(), "tripo-key");
}

TEST(ProviderTokenDeadline, TheGapBetweenTheExpiriesComesOffTheRenewalDeadline) {
  const auto renewal = std::chrono::steady_clock::time_point(10h);
  EXPECT_EQ(provider_token_deadline("2026-01-01T00:10:00Z", "2026-01-01T01:00:00Z", renewal), renewal - 50min);
  EXPECT_EQ(provider_token_deadline("2026-01-01T01:00:00Z", "2026-01-01T00:10:00Z", renewal), renewal);
  EXPECT_EQ(provider_token_deadline("2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", renewal), std::nullopt);
  EXPECT_EQ(provider_token_deadline("soon", "2026-01-01T00:10:00Z", renewal), std::nullopt);
}

}  // namespace
}  // namespace quillory::director
