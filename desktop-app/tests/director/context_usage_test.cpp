#include "director/context_usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "director/consumer_state_fixture.h"
#include "local_state/chat_bindings.h"
#include "platform/child_process.h"

namespace quillory::director {
namespace {

using nlohmann::json;
using ContextUsageTest = testing::ConsumerState;

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ContextUsagePath, OnlyPlainChatIdsHaveAFile) {
  const std::filesystem::path support = "/support";
  EXPECT_EQ(chat_context_file_path(support, "chat-1_A"), support / "chat-context" / "chat-1_A.json");
  EXPECT_TRUE(chat_context_file_path(support, std::string(128, 'a')));
  for (const std::string& id : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a/b"),
                                std::string("a b"), std::string("caf\xC3\xA9")}) {
    EXPECT_FALSE(chat_context_file_path(support, id)) << id;
  }
}

TEST_F(ContextUsageTest, TheRecordOfTheChatsThreadIsAnswered) {
  const auto support = base() / "support";
  const auto file = support / "chat-context" / (chat_id_ + ".json");
  struct Case {
    const char* name;
    std::optional<std::string> chat_thread;
    std::string file_text;
    json expected;
  };
  const std::vector<Case> cases = {
      {"no thread on either side", std::nullopt, R"({"usedTokens":5,"windowTokens":null})",
       {{"usedTokens", 5}, {"windowTokens", nullptr}}},
      {"same thread, extra keys dropped", "t1", R"({"threadId":"t1","usedTokens":5,"windowTokens":9,"x":1})",
       {{"usedTokens", 5}, {"windowTokens", 9}}},
      {"values copied whatever their type", "t1", R"({"threadId":"t1","usedTokens":"many"})",
       {{"usedTokens", "many"}, {"windowTokens", nullptr}}},
      {"another thread", "t2", R"({"threadId":"t1","usedTokens":5})", nullptr},
      {"thread id not text", "t1", R"({"threadId":1,"usedTokens":5})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.chat_thread) {
      auto connection = db();
      ASSERT_TRUE(local_state::set_chat_app_server_thread_id(connection, chat_id_, *c.chat_thread));
    }
    write_text(file, c.file_text);
    auto answer = chat_context_usage(db_, support, chat_id_);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, c.expected);
  }

  std::filesystem::remove(file);
  EXPECT_EQ(chat_context_usage(db_, support, chat_id_), json(nullptr));

  write_text(file, "{");
  auto torn = chat_context_usage(db_, support, chat_id_);
  ASSERT_FALSE(torn);
  EXPECT_TRUE(torn.error().text().starts_with("chat_context_usage_unreadable:")) << torn.error().text();

  write_text(support / "chat-context" / "gone.json", R"({"usedTokens":5})");
  auto missing = chat_context_usage(db_, support, "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "chat_context_chat_missing");
}

TEST_F(ContextUsageTest, WriterKeepsTheRecordWholeOrSaysWhy) {
  const auto support = base() / "support";
  write_chat_context_usage(support, chat_id_, "t1", {42, std::nullopt});
  {
    auto connection = db();
    ASSERT_TRUE(local_state::set_chat_app_server_thread_id(connection, chat_id_, "t1"));
  }
  std::ifstream in(support / "chat-context" / (chat_id_ + ".json"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"threadId":"t1","usedTokens":42,"windowTokens":null})");
  write_chat_context_usage(support, chat_id_, "t1", {7, 100});
  EXPECT_EQ(chat_context_usage(db_, support, chat_id_), json({{"usedTokens", 7}, {"windowTokens", 100}}));

  write_chat_context_usage(support, "a.b", "t1", {1, 1});
  EXPECT_FALSE(std::filesystem::exists(support / "chat-context" / "a.b.json"));

  write_text(base() / "not-a-folder", "x");
  ::testing::internal::CaptureStderr();
  write_chat_context_usage(base() / "not-a-folder", chat_id_, "t1", {1, 1});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(logged.starts_with("chat_context_usage_unkept:")) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST_F(ContextUsageTest, AKilledWriterNeverLeavesATornRecord) {
  const auto support = base() / "support";
  const auto file = support / "chat-context" / (chat_id_ + ".json");
  for (int run = 0; run < 3; ++run) {
    platform::ChildSpec spec;
    spec.program = QUILLORY_CONTEXT_USAGE_WRITER;
    spec.arguments = {support.string(), chat_id_};
    auto child = platform::ChildProcess::start(spec);
    ASSERT_TRUE(child);
    while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int read = 0; read < 200; ++read) {
      std::ifstream in(file);
      const std::string text(std::istreambuf_iterator<char>(in), {});
      ASSERT_TRUE(json::accept(text)) << text;
    }
    ASSERT_TRUE(child->signal(platform::ChildSignal::kill));
    ASSERT_TRUE(child->reap());
    std::ifstream in(file);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(json::accept(text)) << text;
  }
}

}  // namespace
}  // namespace quillory::director
