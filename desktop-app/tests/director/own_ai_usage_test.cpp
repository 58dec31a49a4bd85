// The own AI usage record: the reported windows stored per provider, with the stored windows
// the report does not mention carried over until they reset (on a fake clock).

#include "director/own_ai_usage.h"

#include <gtest/gtest.h>

#include "director/consumer_state_fixture.h"
#include "local_state/settings.h"
#include "platform/clock.h"

namespace quillory::director {
namespace {

using turn_records::CoordinatorOwnAiUsageWindow;

// 2026-01-01T00:00:00Z, the fake clock's start.
constexpr std::uint64_t kNowMs = 1'767'225'600'000;
constexpr std::uint64_t kNowS = kNowMs / 1000;

CoordinatorOwnAiUsageWindow window(std::optional<std::uint32_t> minutes, std::optional<std::string> scope,
                                   std::optional<std::uint64_t> resets_at = std::nullopt) {
  return CoordinatorOwnAiUsageWindow{minutes, std::move(scope), 12.5, resets_at, false};
}

nlohmann::json stored_window(nlohmann::json minutes, nlohmann::json scope, nlohmann::json resets_at) {
  return {{"minutes", minutes}, {"scope", scope}, {"usedPercent", 50}, {"resetsAt", resets_at}, {"limiting", true}};
}

nlohmann::json reported_window(const CoordinatorOwnAiUsageWindow& w) {
  return nlohmann::json(turn_records::write_own_ai_usage_window(w));
}

class OwnAiUsage : public testing::ConsumerState {
 protected:
  platform::FakeClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};

  void store(std::string_view provider, const std::string& text) {
    execute("INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)",
            {"own_ai_usage_" + std::string(provider), text});
  }
  nlohmann::json stored(std::string_view provider) {
    auto connection = db();
    auto record = local_state::read_own_ai_usage_record(connection, provider);
    EXPECT_TRUE(record && *record) << testing::error_of(record);
    return record && *record ? **record : nlohmann::json();
  }
};

TEST_F(OwnAiUsage, AFirstReportIsStoredAsReported) {
  const auto a = window(300, "all", kNowS + 60);
  const auto b = window(10080, std::nullopt);
  save_own_ai_usage(state_, LimitsEvent{"claude", std::nullopt, {a, b}});
  const nlohmann::json expected = {
      {"reportedAtMs", kNowMs}, {"status", nullptr}, {"windows", {reported_window(a), reported_window(b)}}};
  EXPECT_EQ(stored("claude"), expected);
  EXPECT_EQ(state_.changes, 1u);

  save_own_ai_usage(state_, LimitsEvent{"chatgpt", "warning", {}});
  EXPECT_EQ(stored("chatgpt")["status"], "warning");
  EXPECT_EQ(stored("chatgpt")["windows"], nlohmann::json::array());
  EXPECT_EQ(state_.changes, 2u);
}

TEST_F(OwnAiUsage, StoredWindowsCarryOverUntilTheyReset) {
  struct Case {
    std::string name;
    std::string provider;
    nlohmann::json stored;  // one stored window
    std::vector<CoordinatorOwnAiUsageWindow> reported;
    bool kept;
  };
  const Case cases[] = {
      {"other key, not reset", "claude", stored_window(300, "all", kNowS + 3600), {window(10080, "all")}, true},
      {"same key", "claude", stored_window(300, "all", kNowS + 3600), {window(10080, "all"), window(300, "all")}, false},
      {"resets now", "claude", stored_window(300, "all", kNowS), {window(10080, "all")}, false},
      {"resets in a second", "claude", stored_window(300, "all", kNowS + 1), {window(10080, "all")}, true},
      {"no reset time", "claude", stored_window(300, "all", nullptr), {}, false},
      {"negative reset time", "claude", stored_window(300, "all", -1), {}, false},
      {"fractional reset time", "claude", stored_window(300, "all", 9e12), {}, false},
      {"claude without scope", "claude", stored_window(300, nullptr, kNowS + 3600), {}, false},
      {"chatgpt without scope", "chatgpt", stored_window(300, nullptr, kNowS + 3600), {window(60, std::nullopt)}, true},
      {"chatgpt, absent equals absent", "chatgpt", stored_window(nullptr, nullptr, kNowS + 3600),
       {window(std::nullopt, std::nullopt)}, false},
      {"odd minutes count as absent", "claude", stored_window(300.5, "all", kNowS + 3600),
       {window(std::nullopt, "all")}, false},
      {"minutes past u32 count as absent", "claude", stored_window(4'294'967'296, "all", kNowS + 3600),
       {window(std::nullopt, "all")}, false},
      {"a scope that is no text counts as absent", "chatgpt", stored_window(300, 7, kNowS + 3600),
       {window(300, std::nullopt)}, false},
      {"not an object", "chatgpt", nlohmann::json("window"), {}, false},
  };
  for (const auto& c : cases) {
    const nlohmann::json old_record = {{"reportedAtMs", 1}, {"status", nullptr}, {"windows", {c.stored}}};
    store(c.provider, old_record.dump());
    save_own_ai_usage(state_, LimitsEvent{c.provider, "allowed", c.reported});
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& w : c.reported) expected.push_back(reported_window(w));
    if (c.kept) expected.push_back(c.stored);
    EXPECT_EQ(stored(c.provider)["windows"], expected) << c.name;
  }
}

TEST_F(OwnAiUsage, UnreadableRecordsCarryNothingOver) {
  const auto fresh = window(60, "all");
  for (const std::string text : {"{not json", R"({"windows":{"a":1}})", R"([1,2])"}) {
    store("claude", text);
    save_own_ai_usage(state_, LimitsEvent{"claude", std::nullopt, {fresh}});
    EXPECT_EQ(stored("claude")["windows"], nlohmann::json::array({reported_window(fresh)})) << text;
  }
  // The other provider's record is never read for this one.
  store("chatgpt", nlohmann::json({{"windows", {stored_window(5, "all", kNowS + 99)}}}).dump());
  save_own_ai_usage(state_, LimitsEvent{"claude", std::nullopt, {}});
  EXPECT_EQ(stored("claude")["windows"], nlohmann::json::array());
}

TEST_F(OwnAiUsage, AFailedWriteIsLoggedAndNotCounted) {
  execute("CREATE TRIGGER refuse_usage BEFORE INSERT ON settings WHEN NEW.key LIKE 'own_ai_usage_%' "
          "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  ::testing::internal::CaptureStderr();
  save_own_ai_usage(state_, LimitsEvent{"claude", std::nullopt, {window(60, "all")}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("director_own_ai_usage_not_saved:local_database_failed")) << log;
  EXPECT_TRUE(log.ends_with("\n"));
  EXPECT_EQ(state_.changes, 0u);
}

}  // namespace
}  // namespace quillory::director
