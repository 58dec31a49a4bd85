#include "director/asset_turn_scope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "local_state/product_events.h"
#include "support/mkdtemp_folder.h"
#include "support/product_events.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using asset_transactions::PublicationFailure;
using asset_transactions::TurnGeneration;

constexpr const char* kKey = "op_turn_1";

class AssetTurnScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_asset_turn_scopes_for_tests();
    folder_ = test_support::make_temp_folder("quillory-asset-scope-");
    ASSERT_FALSE(folder_.empty());
    db_path_ = folder_ / "support" / "local-state-v1.sqlite3";
    auto connection = local_state::open_local_state_db(db_path_);
    ASSERT_TRUE(connection) << connection.error().text();
    auto chat = local_state::insert_chat_row(*connection, "c", "/games/g",
                                             path_policy::FilesystemIdentity::unix_variant(0x42, 7), std::nullopt);
    ASSERT_TRUE(chat) << chat.error().text();
    chat_id_ = chat->id;
  }
  void TearDown() override {
    reset_asset_turn_scopes_for_tests();
    test_support::remove_temp_folder(folder_);
  }

  AssetTurnControl control() { return {kKey, control_}; }

  std::unique_ptr<AssetTurnScope> begin(asset_transactions::LocalAssetTurnContext local) {
    AssetTurnContext context;
    context.asset_turn_nonce = "assetturn_0f8fad5b-d9cb-469f-a165-70867728950e";
    context.project_path = "/games/g";
    local.server_url = "https://service.example";
    local.boundary_token = runtime::SecretBytes("boundary.secret");
    context.local = std::move(local);
    return begin_asset_turn_scope(std::move(context), "companion", db_path_, chat_id_, control());
  }

  std::vector<std::string> system_notices() {
    auto connection = local_state::open_local_state_db(db_path_);
    EXPECT_TRUE(connection);
    auto rows = local_state::list_chat_messages(*connection, chat_id_);
    EXPECT_TRUE(rows);
    std::vector<std::string> notices;
    for (const auto& row : *rows) {
      if (row.role == "system") notices.push_back(row.content);
    }
    return notices;
  }

  std::vector<nlohmann::json> step_failed_events() {
    return test_support::queued_product_events(db_path_, "desktop.director_step_failed");
  }

  fs::path folder_;
  fs::path db_path_;
  std::string chat_id_;
  SharedOperationControl control_ = std::make_shared<OperationControl>();
};

TEST(AssetTurnNotices, PublicCodesReasonsAndNoticesFollowTheTable) {
  const std::string long_code(97, 'a');
  struct Case {
    UnlandedGeneration result;
    bool stopped;
    bool completed;
    std::string code;
    std::string_view reason;
    std::string notice;
  };
  const std::string not_kept = " It could not be kept in the Asset Browser either.";
  const std::string kept =
      " It is kept in the Asset Browser as Red Car. To use it, type @ in your next message and pick it, so it is not "
      "made again.";
  const std::vector<Case> cases{
      {{std::nullopt, std::nullopt, "model"}, false, true, "local_asset_publication_not_requested", "not_kept",
       "The 3D model made in this reply was not added to your game." + not_kept},
      {{"Red Car", std::nullopt, "model"}, true, true, "local_director_cancelled", "kept_in_library",
       "You stopped before the 3D model was added to your game." + kept},
      {{std::nullopt, std::nullopt, "image"}, false, false, "local_director_turn_ended", "not_kept",
       "The reply ended before the picture was added to your game." + not_kept},
      {{std::nullopt, "local_asset_import_failed:disk full", "audio"}, true, true, "local_asset_import_failed",
       "not_kept", "The sound could not be added to your game." + not_kept},
      {{std::nullopt, "too_big;detail", "mesh"}, false, true, "too_big", "not_kept",
       "The mesh could not be added to your game." + not_kept},
      {{std::nullopt, "Local_Bad", "image"}, false, true, "local_asset_publication_refused", "not_kept",
       "The picture could not be added to your game." + not_kept},
      {{std::nullopt, long_code, "image"}, false, true, long_code, "not_kept",
       "The picture could not be added to your game." + not_kept},
      {{std::nullopt, long_code + "a", "image"}, false, true, "local_asset_publication_refused", "not_kept",
       "The picture could not be added to your game." + not_kept},
      {{std::nullopt, ":detail", "image"}, false, true, "local_asset_publication_refused", "not_kept",
       "The picture could not be added to your game." + not_kept},
      {{std::nullopt, "9lives", "image"}, false, true, "local_asset_publication_refused", "not_kept",
       "The picture could not be added to your game." + not_kept},
      {{std::nullopt, "local_asset_library_copy_failed", "library_import"}, false, true,
       "local_asset_library_copy_failed", "library_import",
       "The asset from the library could not be added to your game."},
      {{std::nullopt, "local_asset_action_not_prepared", "unprepared_action"}, false, true,
       "local_asset_action_not_prepared", "unprepared_action",
       "The asset this reply says it added was not added to your game: it was not made or imported in this reply."},
  };
  for (const auto& c : cases) {
    const std::string code = unlanded_public_code(c.result, c.stopped, c.completed);
    EXPECT_EQ(code, c.code) << c.result.code.value_or("<none>");
    EXPECT_EQ(unlanded_reason(c.result), c.reason) << c.code;
    EXPECT_EQ(unlanded_notice(c.result, code), c.notice) << c.code;
  }
}

TEST_F(AssetTurnScopeTest, ACompletedTurnReportsWhatDidNotLandInOrderAndRegistersWhileOpen) {
  asset_transactions::LocalAssetTurnContext local;
  local.generations = {{"car", std::nullopt, "model"}, {"tree", std::nullopt, "image"}, {"horn", "Horn", "audio"}};
  local.landed_names = {"tree"};
  local.publication_failures = {{"horn", "local_asset_import_failed:x", "audio"},
                                {"lib-rock", "local_asset_library_copy_failed", std::nullopt},
                                {"horn", "second_failure", "audio"}};
  auto scope = begin(std::move(local));
  ASSERT_TRUE(active_asset_turn_state(kKey));
  EXPECT_EQ(active_asset_turn_state(kKey)->companion, "companion");
  scope->unprepared_action = true;

  EXPECT_EQ(finish_asset_turn_scope(*scope), 4u);
  EXPECT_FALSE(active_asset_turn_state(kKey));
  EXPECT_TRUE(scope->shared_state->local.finished);
  EXPECT_TRUE(scope->shared_state->local.boundary_token.empty());
  ASSERT_TRUE(scope->discard_context);
  EXPECT_EQ(scope->discard_context->boundary_token.view(), "boundary.secret");
  EXPECT_EQ(*scope->results, (std::vector<UnlandedGeneration>{
                                 {std::nullopt, std::nullopt, "model"},
                                 {"Horn", "local_asset_import_failed:x", "audio"},
                                 {std::nullopt, "local_asset_library_copy_failed", "library_import"},
                                 {std::nullopt, "local_asset_action_not_prepared", "unprepared_action"},
                             }));
  EXPECT_EQ(finish_asset_turn_scope(*scope), 4u);

  ::testing::internal::CaptureStderr();
  report_unlanded_generations(*scope, true);
  report_unlanded_generations(*scope, true);
  scope.reset();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(system_notices(),
            (std::vector<std::string>{
                "The 3D model made in this reply was not added to your game. It could not be kept in the Asset "
                "Browser either.",
                "The sound could not be added to your game. It is kept in the Asset Browser as Horn. To use it, type "
                "@ in your next message and pick it, so it is not made again.",
                "The asset from the library could not be added to your game.",
                "The asset this reply says it added was not added to your game: it was not made or imported in "
                "this reply.",
            }));
  const auto events = step_failed_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (nlohmann::json{{"tool", "publish_asset"},
                                       {"detail", "publish_asset"},
                                       {"code", "local_asset_publication_not_requested"},
                                       {"reason", "not_kept"},
                                       {"count", 1},
                                       {"mediaKind", "model"}}));
  EXPECT_EQ(events[3]["reason"], "unprepared_action");
  // Something of the turn landed: no generation is discarded.
  EXPECT_EQ(err.find("local_asset_generation_discard"), std::string::npos) << err;
  EXPECT_EQ(err.find("boundary.secret"), std::string::npos);
}

TEST_F(AssetTurnScopeTest, ADroppedScopeReportsOnceAsNotCompletedAndAsksForTheDiscard) {
  asset_transactions::LocalAssetTurnContext local;
  local.generations = {{"car", std::nullopt, "model"}};
  auto scope = begin(std::move(local));
  ::testing::internal::CaptureStderr();
  scope.reset();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(system_notices(), (std::vector<std::string>{"The reply ended before the 3D model was added to your game. "
                                                        "It could not be kept in the Asset Browser either."}));
  EXPECT_EQ(step_failed_events().size(), 1u);
  EXPECT_NE(err.find("local_asset_generation_discard_not_built:local_director_turn_ended:not_kept\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(active_asset_turn_state(kKey));
}

TEST_F(AssetTurnScopeTest, AStoppedTurnDroppedAfterItsStopGetsTheStoppedNotice) {
  asset_transactions::LocalAssetTurnContext local;
  local.generations = {{"car", "Red Car", "model"}};
  auto scope = begin(std::move(local));
  request_operation_stop(*control_);
  ::testing::internal::CaptureStderr();
  scope.reset();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(system_notices(),
            (std::vector<std::string>{"You stopped before the 3D model was added to your game. It is kept in the "
                                      "Asset Browser as Red Car. To use it, type @ in your next message and pick it, "
                                      "so it is not made again."}));
  EXPECT_EQ(step_failed_events().at(0)["code"], "local_director_cancelled");
}

TEST_F(AssetTurnScopeTest, ATurnWithoutAssetWorkReportsOnlyTheUnpreparedAction) {
  auto scope = begin_asset_turn_scope(std::nullopt, "dropped", db_path_, chat_id_, control());
  EXPECT_FALSE(active_asset_turn_state(kKey));
  EXPECT_FALSE(scope->shared_state);
  scope->unprepared_action = true;
  EXPECT_EQ(finish_asset_turn_scope(*scope), 1u);
  report_unlanded_generations(*scope, true);
  scope.reset();
  EXPECT_EQ(system_notices().size(), 1u);
  const auto events = step_failed_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["reason"], "unprepared_action");
}

TEST_F(AssetTurnScopeTest, ADatabaseThatCannotBeOpenedLosesTheNoticesButNeverThrows) {
  asset_transactions::LocalAssetTurnContext local;
  local.generations = {{"car", std::nullopt, "model"}};
  AssetTurnContext context;
  context.local = std::move(local);
  const fs::path blocked = folder_ / "not-a-folder";
  { std::ofstream(blocked) << "x"; }
  auto scope = begin_asset_turn_scope(std::move(context), "", blocked / "state.sqlite3", chat_id_, std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(scope.reset());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("director_unlanded_generation_not_recorded:"), std::string::npos) << err;
}

TEST_F(AssetTurnScopeTest, ALaterScopeUnderTheSameKeyReplacesTheEarlierAndFinishingEitherRemovesTheKey) {
  auto first = begin({});
  const auto first_state = active_asset_turn_state(kKey);
  auto second = begin({});
  const auto second_state = active_asset_turn_state(kKey);
  ASSERT_TRUE(second_state);
  EXPECT_NE(first_state, second_state);
  EXPECT_EQ(second_state, second->shared_state);
  finish_asset_turn_scope(*second);
  EXPECT_FALSE(active_asset_turn_state(kKey));
  EXPECT_EQ(finish_asset_turn_scope(*first), 0u);
  auto unkeyed = begin_asset_turn_scope(AssetTurnContext{}, "", db_path_, chat_id_, AssetTurnControl{"", control_});
  EXPECT_FALSE(unkeyed->key);
  EXPECT_TRUE(unkeyed->shared_state);
}

}  // namespace
}  // namespace quillory::director
