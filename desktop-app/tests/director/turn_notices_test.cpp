// The provider retry notice and the thread continuity notices: which notices a turn's thread
// facts give, their events, and a stop check before each notice.

#include "director/turn_notices.h"

#include <gtest/gtest.h>

#include "director/consumer_state_fixture.h"

namespace quillory::director {
namespace {

constexpr const char* kNewFromMessages =
    "This reply started a new conversation from the chat's messages, so Quillory may not recall the details of "
    "earlier work.";
constexpr const char* kNewWithout =
    "This reply started without the chat's earlier conversation, so Quillory may not know what was said before it.";
constexpr const char* kResumeFromMessages =
    "Quillory could not continue this chat's earlier conversation, so this reply started from the chat's messages.";
constexpr const char* kResumeWithout =
    "Quillory could not continue this chat's earlier conversation, so this reply started without it.";
constexpr const char* kSaveFailed =
    "Quillory could not keep this conversation for the chat, so your next message starts without it.";

class TurnNotices : public testing::ConsumerState {
 protected:
  std::vector<std::string> system_texts() {
    std::vector<std::string> texts;
    for (const auto& message : messages()) {
      EXPECT_EQ(message.role, "system");
      texts.push_back(message.content);
    }
    return texts;
  }
  void post(const ThreadContinuityFacts& facts) {
    post_thread_continuity_notices(db_, chat_id_, state_.turn.control, facts);
  }
};

TEST(ProviderRetryNotice, IsAnActionLine) {
  EXPECT_EQ(provider_retry_notice("running"),
            "QUILLORY_ACTION:{\"call\":\"engine_retry\",\"detail\":\"The AI provider didn't answer. Trying "
            "again\xE2\x80\xA6\",\"status\":\"running\",\"tool\":\"engine_retry\"}");
  EXPECT_TRUE(provider_retry_notice("done").find("\"status\":\"done\"") != std::string::npos);
}

TEST_F(TurnNotices, ThreadFactsGiveTheirNotices) {
  struct Case {
    std::string name;
    ThreadContinuityFacts facts;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"new thread, no assistant message", {"codex", "new", std::nullopt, std::nullopt, false, true}, {}},
      {"new thread from the transcript", {"codex", "new", std::nullopt, std::nullopt, true, true}, {kNewFromMessages}},
      {"binding missing, no transcript", {"codex", "binding_missing", std::nullopt, std::nullopt, true, false},
       {kNewWithout}},
      {"resumed", {"codex", "resumed", std::nullopt, std::nullopt, true, true}, {}},
      {"no thread word", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true}, {}},
      {"resume failed, seeded", {"codex", "resume_failed", "rollout_missing", std::nullopt, true, true},
       {kResumeFromMessages}},
      {"resume failed, first message", {"codex", "resume_failed", std::nullopt, std::nullopt, false, true},
       {kResumeWithout}},
      {"resume and save failed", {"codex", "resume_failed", "x", "save_refused", true, false},
       {kResumeWithout, kSaveFailed}},
      {"new thread not kept", {"codex", "new", std::nullopt, "save_refused", true, true},
       {kNewFromMessages, kSaveFailed}},
  };
  std::size_t posted = 0;
  for (const auto& c : cases) {
    post(c.facts);
    const auto texts = system_texts();
    ASSERT_EQ(texts.size(), posted + c.notices.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(posted), texts.end()), c.notices)
        << c.name;
    posted = texts.size();
  }
}

TEST_F(TurnNotices, FailedResumeAndSaveAreRecordedAsEvents) {
  post({std::nullopt, "resume_failed", std::nullopt, "thread_save_failed", true, true});
  post({"claude", "resume_failed", "rollout_missing", std::nullopt, true, true});
  const auto resumes = events("desktop.director_thread_resume_failed");
  ASSERT_EQ(resumes.size(), 2u);
  EXPECT_EQ(resumes[0], nlohmann::json({{"code", "resume_failed"}, {"engine", "unknown"}, {"reason", "resume_failed"}}));
  EXPECT_EQ(resumes[1],
            nlohmann::json({{"code", "rollout_missing"}, {"engine", "claude"}, {"reason", "rollout_missing"}}));
  const auto saves = events("desktop.director_thread_save_failed");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0],
            nlohmann::json({{"code", "thread_save_failed"}, {"engine", "unknown"}, {"reason", "thread_save_failed"}}));
}

TEST_F(TurnNotices, AStoppedTurnPostsNoNoticeButKeepsTheEvents) {
  request_operation_stop(*state_.turn.control);
  ::testing::internal::CaptureStderr();
  post({"codex", "resume_failed", std::nullopt, "save_refused", true, true});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "director_thread_continuity_not_recorded:local_director_cancelled\n"
            "director_thread_continuity_not_recorded:local_director_cancelled\n");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(events("desktop.director_thread_resume_failed").size(), 1u);
  EXPECT_EQ(events("desktop.director_thread_save_failed").size(), 1u);
}

TEST_F(TurnNotices, EachNoticeIsTriedAndEventsSurviveADatabaseFailure) {
  // The first notice is refused by the database; the second still goes in.
  execute("CREATE TRIGGER refuse_resume BEFORE INSERT ON messages WHEN NEW.content LIKE 'Quillory could not continue%' "
          "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  ::testing::internal::CaptureStderr();
  post({"codex", "resume_failed", std::nullopt, "save_refused", true, true});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("director_thread_continuity_not_recorded:local_database_failed")) << log;
  EXPECT_EQ(system_texts(), std::vector<std::string>{kSaveFailed});
  EXPECT_EQ(events("desktop.director_thread_resume_failed").size(), 1u);
  EXPECT_EQ(events("desktop.director_thread_save_failed").size(), 1u);

  // A database that cannot be opened loses the notices, each with its line.
  const auto unopenable = base() / "not-a-folder";
  write_file(unopenable, "file");
  ::testing::internal::CaptureStderr();
  post_thread_continuity_notices(unopenable / "state.sqlite3", chat_id_, state_.turn.control,
                                 {"codex", "resume_failed", std::nullopt, std::nullopt, true, true});
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().find("director_thread_continuity_not_recorded:") !=
              std::string::npos);
}

}  // namespace
}  // namespace quillory::director
