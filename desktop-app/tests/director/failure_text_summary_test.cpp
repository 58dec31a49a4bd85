// The summary of the coordinator's standard error and its aged silence evidence.

#include "director/failure_text_summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quillory::director {
namespace {

constexpr const char* kFrame = "    at runTurn (file:///opt/quillory/coordinator/localDesktopCoordinator.mjs:1204:17)\n";
constexpr const char* kNodeFrame = "    at process.processTicksAndRejections (node:internal/process/task_queues:95:5)\n";

std::string crash_at(const std::string& text) {
  return summarize_coordinator_failure_text(text).crash_at.value_or("<none>");
}

TEST(FailureTextSummary, CrashPlaceFixtures) {
  struct Case {
    const char* name;
    std::string text;
    const char* crash_at;
  };
  const auto error_then_frames = [](int runtime_frames) {
    std::string text = "TypeError: x is not a function\n";
    for (int i = 0; i < runtime_frames; ++i) text += kNodeFrame;
    return text + kFrame;
  };
  const std::string far_error = error_then_frames(63);   // the 65th line from the end
  const std::string near_error = error_then_frames(62);  // the 64th
  const Case cases[] = {
      {"coordinator_frame", std::string("file:///x:1\nTypeError: Cannot read properties of undefined\n") + kFrame,
       "1204:17"},
      {"runtime_frames_skipped", std::string("TypeError: boom\n") + kNodeFrame + kNodeFrame + kFrame, "1204:17"},
      {"no_parenthesis", "RangeError: too deep\n    at localDesktopCoordinator.mjs:7:3\n", "7:3"},
      {"non_frame_line_ends_walk", std::string("TypeError: boom\nsomething else\n") + kFrame, "<none>"},
      {"bracketed_code", std::string("Error [ERR_UNHANDLED_REJECTION]: lost\n") + kFrame, "1204:17"},
      {"only_last_error_line", std::string("TypeError: first\n") + kFrame + "SyntaxError: second\nnot a frame\n",
       "<none>"},
      {"bare_error_counts", std::string("Error: plain\n") + kFrame, "1204:17"},
      {"lowercase_name_refused", std::string("typeError: boom\n") + kFrame, "<none>"},
      {"name_with_dot_refused", std::string("Node.Error: boom\n") + kFrame, "<none>"},
      {"65th_line_unseen", far_error, "<none>"},
      {"64th_line_seen", near_error, "1204:17"},
      {"eight_digit_line_refused",
       "TypeError: boom\n    at a (localDesktopCoordinator.mjs:12345678:17)\n", "<none>"},
      {"ten_digit_column_refused_next_frame_taken",
       std::string("TypeError: boom\n    at a (localDesktopCoordinator.mjs:12:1234567890)\n") + kFrame, "1204:17"},
      {"widest_place", "TypeError: boom\n  at a (localDesktopCoordinator.mjs:1234567:123456789)\n",
       "1234567:123456789"},
      {"crlf_lines", "TypeError: boom\r\n    at a (localDesktopCoordinator.mjs:5:6)\r\n", "5:6"},
      {"empty", "", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_at(c.text), c.crash_at) << c.name;
}

TEST(FailureTextSummary, CodeAndFailureEvent) {
  const auto plain = summarize_coordinator_failure_text(std::string("TypeError: boom\n") + kFrame);
  EXPECT_EQ(plain.code, "unexpected_typeerror");
  EXPECT_FALSE(plain.failure_event_seen);

  const auto reported = summarize_coordinator_failure_text(
      "starting\n{\"event\":\"local_desktop_director_turn_failed\",\"code\":\"x\"}\nError [ERR_X]: gone\n");
  EXPECT_EQ(reported.code, "unexpected_err_x");
  EXPECT_TRUE(reported.failure_event_seen);
  EXPECT_FALSE(reported.crash_at);

  // A failure report ended by a carriage return is not the coordinator's structured line.
  EXPECT_FALSE(
      summarize_coordinator_failure_text("{\"event\":\"local_desktop_director_turn_failed\"}\r\n").failure_event_seen);
}

TEST(AgedSilenceEvidence, GrowsRunningDurationsByTheAge) {
  turn_records::CoordinatorTurnLiveState live;
  live.at_ms = 1'700'000'000'000;
  live.silence.silent_for_ms = 30'000;
  live.silence.active_item_age_ms = 100;
  live.silence.notification_count = 4;
  live.silence.active_item_tool = "shell";
  const auto aged = aged_silence_evidence_json(live, live.at_ms + 1'500);
  ASSERT_TRUE(aged);
  EXPECT_EQ(aged->dump(),
            R"({"activeItemAgeMs":1600,"activeItemTool":"shell","notificationCount":4,"silentForMs":31500})");

  // Taken "after" now: no age. Near the top: saturates.
  EXPECT_EQ(aged_silence_evidence_json(live, live.at_ms - 10)->at("silentForMs"), 30'000);
  live.silence.silent_for_ms = std::numeric_limits<std::uint64_t>::max() - 5;
  EXPECT_EQ(aged_silence_evidence_json(live, live.at_ms + 1'500)->at("silentForMs").get<std::uint64_t>(),
            std::numeric_limits<std::uint64_t>::max());

  live.silence.active_item_tool = "bad tool";
  EXPECT_FALSE(aged_silence_evidence_json(live, live.at_ms + 1'500));
}

}  // namespace
}  // namespace quillory::director
