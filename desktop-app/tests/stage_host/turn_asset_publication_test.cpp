#include "stage_host/turn_asset_publication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "stage_host_call_fixture.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kNonce = "nonce-of-turn-1";

json answer(std::string_view outcome, json extra = json::object()) {
  json a = {{"schemaVersion", "quillory.localAppToolResult.v1"},
            {"toolName", "quillory_turn_asset_publish"},
            {"outcome", outcome}};
  for (const auto& [name, value] : extra.items()) a[name] = value;
  return a;
}

class TurnAssetPublication : public StageHostCallTest {
 protected:
  void SetUp() override {
    StageHostCallTest::SetUp();
    entry_ = std::make_shared<TurnAssetEntry>();
    entry_->asset_nonce = kNonce;
    entry_->transactions_folder = folder_ / "transactions";
    register_turn_asset_entry("turn-1", entry_);
    // The director's turn state: a stop flag checked under its lock.
    install_turn_state_runner([this](std::string_view turn_id, const auto& work) -> common::Result<json> {
      EXPECT_EQ(turn_id, "turn-1");
      std::lock_guard lock(turn_state_mutex_);
      if (stopped_) return common::fail(std::string(kLocalDirectorCancelled));
      return work();
    });
  }
  void TearDown() override {
    install_turn_state_runner({});
    remove_turn_asset_entry("turn-1");
    StageHostCallTest::TearDown();
  }

  json publish(std::string publication) { return publish_as(std::move(publication), kNonce, &turn_); }
  json publish_as(std::string publication, std::string_view nonce, const StageHostTurn* turn) {
    const json arguments = {{"assetTurnNonce", nonce}, {"publicationId", publication}};
    return publish_raw(arguments.dump(), turn);
  }
  json publish_raw(std::string arguments, const StageHostTurn* turn) {
    return publish_turn_asset_with(
        [this](const asset_transactions::LocalAssetTransactionRequest& request) -> common::Result<json> {
          ++runs_;
          EXPECT_EQ(request.locks_folder, folder_ / "support" / "stage-locks-v1");
          EXPECT_EQ(request.transactions_folder, folder_ / "transactions");
          EXPECT_EQ(&request.authority, &entry_->state.authority);
          if (script_) return script_(request.publication_id);
          return json{{"landed", request.publication_id}};
        },
        request("quillory_turn_asset_publish", std::move(arguments)), *root_, engine_, folder_ / "support", db_path_,
        turn);
  }

  StageHostTurn turn_{"key-1", "turn-1"};
  std::shared_ptr<TurnAssetEntry> entry_;
  std::mutex turn_state_mutex_;
  bool stopped_ = false;
  std::atomic<int> runs_{0};
  std::function<common::Result<json>(std::string_view)> script_;
};

TEST_F(TurnAssetPublication, ArgumentsTurnAndNonceAnswerLater) {
  const StageHostTurn other{"key-2", "turn-2"};
  EXPECT_EQ(publish_raw("not json", &turn_), answer("later", {{"detail", "turn_asset_publish_arguments_invalid"}}));
  EXPECT_EQ(publish_raw(R"({"assetTurnNonce":"nonce-of-turn-1","publicationId":7})", &turn_),
            answer("later", {{"detail", "turn_asset_publish_arguments_invalid"}}));
  EXPECT_EQ(publish_raw(R"(["nonce-of-turn-1"])", &turn_),
            answer("later", {{"detail", "turn_asset_publish_arguments_invalid"}}));
  EXPECT_EQ(publish_as("pub-1", kNonce, nullptr), answer("later"));
  EXPECT_EQ(publish_as("pub-1", kNonce, &other), answer("later"));
  EXPECT_EQ(publish_as("pub-1", "nonce-of-an-earlier-turn", &turn_), answer("later", {{"detail", "turn_asset_publish_another_turn"}}));
  EXPECT_EQ(runs_, 0);
}

TEST_F(TurnAssetPublication, APublicationRunsOnceAndIsAnsweredFromTheLedger) {
  EXPECT_EQ(publish("pub-1"), answer("published", {{"publication", {{"landed", "pub-1"}}}}));
  EXPECT_EQ(publish("pub-1"), answer("published"));
  EXPECT_EQ(publish("pub-2"), answer("published", {{"publication", {{"landed", "pub-2"}}}}));
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(entry_->state.published, (std::vector<std::string>{"pub-1", "pub-2"}));
  EXPECT_EQ(entry_->state.first_publication, (json{{"landed", "pub-1"}}));
}

TEST_F(TurnAssetPublication, ARefusalIsRecordedAndRepeatedUnchanged) {
  script_ = [](std::string_view) -> common::Result<json> { return common::fail("asset_import_failed", "bad.png"); };
  const json refused = answer("refused", {{"detail", "asset_import_failed:bad.png"}});
  EXPECT_EQ(publish("pub-1"), refused);
  script_ = nullptr;
  EXPECT_EQ(publish("pub-1"), refused);
  EXPECT_EQ(runs_, 1);
  ASSERT_EQ(entry_->state.refused.size(), 1u);
  EXPECT_EQ(entry_->state.refused[0].detail, "asset_import_failed:bad.png");
}

TEST_F(TurnAssetPublication, AStoppedTurnsRefusalIsNotRecorded) {
  stopped_ = true;
  const json cancelled = answer("refused", {{"detail", "local_director_cancelled"}});
  EXPECT_EQ(publish("pub-1"), cancelled);
  EXPECT_EQ(publish("pub-1"), cancelled) << "refused again by the stop check";
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(entry_->state.refused.empty());
  stopped_ = false;
  EXPECT_EQ(publish("pub-1"), answer("published", {{"publication", {{"landed", "pub-1"}}}}));
}

TEST_F(TurnAssetPublication, WithoutTheTurnStateNothingRunsOrIsRecorded) {
  install_turn_state_runner({});
  EXPECT_EQ(publish("pub-1"), answer("later", {{"detail", "turn_state_unavailable"}}));
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(entry_->state.refused.empty());
}

TEST_F(TurnAssetPublication, TwoPublicationsOfATurnRunOneAtATime) {
  std::promise<void> first_started;
  std::promise<void> release_first;
  auto release = release_first.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  script_ = [&](std::string_view id) -> common::Result<json> {
    most_running = std::max(most_running.load(), ++running);
    if (id == "pub-1") {
      first_started.set_value();
      release.wait();
    }
    --running;
    return json{{"landed", id}};
  };
  auto first = std::async(std::launch::async, [&] { return publish("pub-1"); });
  first_started.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return publish("pub-2"); });
  auto again = std::async(std::launch::async, [&] { return publish("pub-1"); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "waits for the first";
  release_first.set_value();
  EXPECT_EQ(first.get()["outcome"], "published");
  EXPECT_EQ(second.get()["outcome"], "published");
  EXPECT_EQ(again.get(), answer("published")) << "answered from the ledger once the first finished";
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(most_running, 1);
}

}  // namespace
}  // namespace quillory::stage_host
