// Early thread ids on the chat and launch facts handed to one worker thread, in order.

#include "director/turn_thread_facts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "director/consumer_state_fixture.h"
#include "local_state/chats.h"

namespace quillory::director {
namespace {

std::size_t count_lines(const std::string& log, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  return count;
}

using TurnThreadFacts = testing::ConsumerState;

TEST_F(TurnThreadFacts, ThreadIdsAreStoredAtOnceAndTheLastWins) {
  save_thread_id_early(state_, "thread-1");
  save_thread_id_early(state_, "thread-2");
  EXPECT_EQ(chat().app_server_thread_id, "thread-2");
  EXPECT_EQ(state_.changes, 2u);

  ::testing::internal::CaptureStderr();
  save_thread_id_early(state_, "   ");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "director_thread_not_saved_early:app_server_thread_id_invalid\n");
  EXPECT_EQ(chat().app_server_thread_id, "thread-2");
  EXPECT_EQ(state_.changes, 2u);
}

TEST_F(TurnThreadFacts, AStoppedTurnLeavesTheChatUnchanged) {
  const auto before = chat();
  request_operation_stop(*state_.turn.control);
  ::testing::internal::CaptureStderr();
  save_thread_id_early(state_, "thread-1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "director_thread_not_saved_early:local_director_cancelled\n");
  EXPECT_EQ(chat(), before);
  EXPECT_EQ(state_.changes, 0u);
}

// Records what reaches the launch facts, optionally holding every answer until released.
struct FactStore {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = true;
  std::vector<std::pair<std::string, nlohmann::json>> facts;
  std::set<std::thread::id> threads;

  LaunchFactAnswer answer() {
    return [this](const std::string& folder, const nlohmann::json& fact) -> common::Result<void> {
      std::unique_lock lock(mutex);
      released_cv.wait(lock, [this] { return released; });
      facts.emplace_back(folder, fact);
      threads.insert(std::this_thread::get_id());
      if (fact["value"] == "refuse") return common::fail("launch_fact_invalid: no");
      return common::ok();
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

TEST_F(TurnThreadFacts, FactsReachTheStoreInOrderOnOneThread) {
  FactStore store;
  ::testing::internal::CaptureStderr();
  {
    LaunchFactWorker worker(store.answer());
    EXPECT_EQ(worker.threads_started(), 0u);
    record_launch_fact(state_, "window", "Spring 2027", worker);
    record_launch_fact(state_, "release", "refuse", worker);
    record_launch_fact(state_, "steamworks", "started", worker);
    EXPECT_EQ(worker.threads_started(), 1u);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "director_launch_fact_not_heard:launch_fact_invalid: no\n");
  ASSERT_EQ(store.facts.size(), 3u);
  EXPECT_EQ(store.facts[0], std::pair(game().path(), nlohmann::json({{"fact", "window"}, {"value", "Spring 2027"}})));
  EXPECT_EQ(store.facts[1].second["fact"], "release");
  EXPECT_EQ(store.facts[2].second["fact"], "steamworks");
  EXPECT_EQ(store.threads.size(), 1u);
  EXPECT_EQ(store.facts[0].second.dump(), R"({"fact":"window","value":"Spring 2027"})");
}

TEST_F(TurnThreadFacts, AFactForADeletedChatIsNotHeard) {
  FactStore store;
  {
    auto connection = db();
    ASSERT_TRUE(local_state::delete_chat_rows(connection, {chat_id_}));
  }
  LaunchFactWorker worker(store.answer());
  ::testing::internal::CaptureStderr();
  record_launch_fact(state_, "window", "Spring 2027", worker);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "director_launch_fact_not_heard:chat_not_found\n");
  EXPECT_EQ(worker.threads_started(), 0u);
}

TEST_F(TurnThreadFacts, AFloodOfFactsKeepsOneWorkerAndDropsWhatDoesNotFit) {
  FactStore store;
  store.released = false;
  constexpr std::size_t kLimit = 8;
  constexpr int kFacts = 200;
  ::testing::internal::CaptureStderr();
  std::size_t started = 0;
  {
    LaunchFactWorker worker(store.answer(), kLimit);
    for (int i = 0; i < kFacts; ++i) {
      worker.post(LaunchFactJob{"/g", {{"fact", "window"}, {"value", std::to_string(i)}}});
    }
    started = worker.threads_started();
    store.release();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(store.threads.size(), 1u);
  // The worker may have taken the first fact before the queue filled.
  EXPECT_GE(store.facts.size(), kLimit);
  EXPECT_LE(store.facts.size(), kLimit + 1);
  EXPECT_EQ(count_lines(log, "director_launch_fact_not_heard:queue_full\n"), kFacts - store.facts.size());
  // In posting order; the fact the worker took may have made room for a later one.
  for (std::size_t i = 1; i < store.facts.size(); ++i) {
    EXPECT_LT(std::stoi(store.facts[i - 1].second["value"].get<std::string>()),
              std::stoi(store.facts[i].second["value"].get<std::string>()));
  }
  EXPECT_EQ(store.facts.front().second["value"], "0");
}

}  // namespace
}  // namespace quillory::director
