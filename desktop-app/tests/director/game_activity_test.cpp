#include "director/game_activity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "account/local_client_credentials.h"
#include "director/director_fixture.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "play_packs/download_key.h"
#include "quillory_service_standin.h"
#include "runtime/server_clock.h"
#include "runtime/service_client.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
using quillory::testing::QuilloryServiceStandin;
using quillory::testing::StandinReply;

const std::string kIdentity = "qlp_local_asset_" + std::string(64, 'a');
constexpr const char* kSession = "sessionhead.sessionsecret";

class GameActivityTest : public testing::DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    db_ = base() / "support" / "local-state.sqlite3";
    ASSERT_TRUE(local_state::open_local_state_db(db_));
    write_file(game_path() / ".quillory" / "assets" / "project-identity.json",
               nlohmann::ordered_json{{"schemaVersion", "quillory.local-asset-project-identity.v1"},
                                      {"projectIdentity", kIdentity}}
                   .dump(2));
    standin_ = std::make_unique<QuilloryServiceStandin>(base());
    runtime::set_service_origin_for_tests(standin_->origin(), standin_->certificate_path());
    play_packs::forget_download_key_for_tests();
  }
  void TearDown() override {
    runtime::clear_service_origin_for_tests();
    runtime::reset_server_clock_offset_for_tests();
    standin_.reset();
    DirectorFolder::TearDown();
  }
  void sign_in() {
    ASSERT_TRUE(account::store_local_client_credential(account::local_client_credential_folder(db_), "account-session",
                                                       kSession));
  }
  void set(std::string_view key, std::string_view value) {
    auto connection = local_state::open_local_state_db(db_);
    ASSERT_TRUE(connection && local_state::write_setting(*connection, key, value));
  }
  std::optional<std::string> setting(std::string_view key) {
    auto connection = local_state::open_local_state_db(db_);
    auto value = local_state::read_setting(*connection, key);
    return value ? *value : std::nullopt;
  }
  std::string report(GameActivityKind kind = GameActivityKind::turn) {
    auto reported = report_game_activity(db_, game_path(), kind);
    return reported ? "ok" : reported.error().text();
  }

  std::filesystem::path db_;
  std::unique_ptr<QuilloryServiceStandin> standin_;
};

TEST_F(GameActivityTest, ReportsOnlyWhatItMaySend) {
  // Usage data off is decided before the credential is read: an unreadable store is not reached.
  set("usage_data_off", "off");
  std::filesystem::create_directories(base() / "support");
  write_file(account::local_client_credential_folder(db_), "not a folder");
  EXPECT_EQ(report(), "usage_data_off");
  std::filesystem::remove(account::local_client_credential_folder(db_));
  {
    auto connection = local_state::open_local_state_db(db_);
    ASSERT_TRUE(local_state::delete_setting(*connection, "usage_data_off"));
  }
  EXPECT_EQ(report(), "signed_out");
  EXPECT_TRUE(standin_->received().empty());

  sign_in();
  standin_->script(StandinReply{204, {}, ""});
  EXPECT_EQ(report(GameActivityKind::own_play), "ok");
  standin_->script(StandinReply{500, {}, "{}"});
  EXPECT_EQ(report(), "http_500");

  const auto requests = standin_->received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/local-client/game-activity");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kSession);
  EXPECT_EQ(requests[0].body, R"({"projectIdentity":")" + kIdentity + R"(","kind":"own_play"})");
  EXPECT_FALSE(requests[0].header("traceparent").empty());

  std::filesystem::remove(game_path() / ".quillory" / "assets" / "project-identity.json");
  EXPECT_EQ(report(), "local_asset_project_identity_not_built");
}

TEST_F(GameActivityTest, HandshakeNeedsAKeyAndTheServicesYes) {
  EXPECT_FALSE(complete_install_handshake(db_));
  EXPECT_TRUE(standin_->received().empty());

  set("download_visitor_key", " 0123456789abcdef\n");
  play_packs::forget_download_key_for_tests();
  standin_->script(StandinReply{200, {}, R"({"skipPage":false})"});
  EXPECT_FALSE(complete_install_handshake(db_));
  EXPECT_EQ(setting("install_handshake_opened"), std::nullopt);
  standin_->script(StandinReply{200, {}, R"({"skipPage":true})"});
  EXPECT_TRUE(complete_install_handshake(db_));
  EXPECT_EQ(setting("install_handshake_opened"), "download_key");
  const auto requests = standin_->received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/v1/desktop/install-page?dk=0123456789abcdef");
}

TEST_F(GameActivityTest, ActivityThreadReportsAtOnceAndEndsWhenItsHandleIsDropped) {
  sign_in();
  standin_->script(StandinReply{204, {}, ""});
  auto stop = start_turn_game_activity_thread(db_, game_path());
  ASSERT_TRUE(stop);
  stop.reset();
  for (int waited = 0; standin_->received().empty() && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  const auto requests = standin_->received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"projectIdentity":")" + kIdentity + R"(","kind":"active"})");
}

}  // namespace
}  // namespace quillory::director
