#include "director/coordinator_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "director/coordinator_pipes.h"
#include "director/director_children.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/child_streams.h"
#include "support/product_events.h"
#include "testing/coordinator_emit/coordinator_emit.h"
#include "turn_output_fixture.h"
#include "followed_child.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace emit = quillory::testing::coordinator_emit;

class CoordinatorOutputTest : public testing::TurnOutputTest {
 protected:
  emit::TurnIds ids() const { return {chat_id_, state_.turn.turn_key}; }

  // A shell child that first writes `lines` on its standard output, then runs `then`; its
  // output read by the coordinator's reader threads.
  SharedDirectorChild start(const std::vector<emit::EnvelopeLine>& lines, const std::string& then) {
    const auto file = folder_ / ("stdout-" + std::to_string(runs_++));
    {
      std::ofstream out(file, std::ios::binary);
      for (const auto& line : lines) out << line.bytes();
    }
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", "cat '" + file.string() + "'; " + then};
    return testing::start_followed_child(std::move(spec));
  }

  CoordinatorOutputFollow follow(const SharedDirectorChild& child, std::chrono::nanoseconds within = 1h) {
    CoordinatorOutputFollow f;
    f.child = child.get();
    f.deadline = platform::clock().now() + within;
    f.control = state_.turn.control;
    f.chat_id = chat_id_;
    f.operation_id = state_.turn.turn_key;
    f.output = &state_;
    f.state_database = db_path_;
    f.support_folder = db_path_.parent_path();
    f.steps.end_child = [raw = child.get(), this]() -> common::Result<void> {
      ++ended_;
      (void)raw->process->signal_group(platform::ChildSignal::kill);
      (void)raw->process->reap();
      return {};
    };
    f.steps.forget = [this] { ++forgotten_; };
    return f;
  }

  int runs_ = 0;
  int ended_ = 0;
  int forgotten_ = 0;
};

TEST_F(CoordinatorOutputTest, EachOutputPipeIsTakenOnce) {
  auto child = start({}, "exit 0");
  auto again = start_coordinator_output_readers(*child);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "local_director_stdout_missing");

  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "exit 0"};
  spec.output = platform::ChildStream::pipe;
  spec.error_output = platform::ChildStream::null_device;
  auto process = platform::ChildProcess::start(spec);
  ASSERT_TRUE(process) << process.error().text();
  auto without_stderr = build_director_child(std::move(*process));
  auto started = start_coordinator_output_readers(*without_stderr);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "local_director_stderr_missing");
  EXPECT_FALSE(without_stderr->stdout_slot.closed) << "the stdout reader runs and is joined with the child";
  (void)read_coordinator_output(follow(child));
  (void)read_coordinator_output(follow(without_stderr));
}

TEST_F(CoordinatorOutputTest, ASilentExitIsAnIncompleteResponse) {
  auto child = start({}, "exit 0");
  auto outcome = read_coordinator_output(follow(child));
  ASSERT_TRUE(outcome) << outcome.error().text();
  ASSERT_FALSE(outcome->response);
  EXPECT_EQ(outcome->response.error().text(), "local_director_response_incomplete");
  EXPECT_EQ(outcome->exit_code, 0u);
  EXPECT_EQ(forgotten_, 1);
  EXPECT_TRUE(test_support::queued_product_events(db_path_, "desktop.coordinator_failed").empty());
}

TEST_F(CoordinatorOutputTest, AResultThenACrashStillAnswersAndTheCrashIsReportedOnce) {
  ASSERT_TRUE(emit::write_live_state(db_path_.parent_path().string(), state_.turn.turn_key,
                                     {{"atMs", 1}, {"settled", true}, {"silence", emit::Json::object()}}, true));
  auto child = start({emit::delta(ids(), 1, "Hel"), emit::delta(ids(), 2, "lo"),
                      emit::result(ids(), 3, emit::sound_result())},
                     "echo 'RangeError: bad' >&2; exit 3");
  auto outcome = read_coordinator_output(follow(child));
  ASSERT_TRUE(outcome) << outcome.error().text();
  ASSERT_TRUE(outcome->response) << outcome->response.error().text();
  EXPECT_EQ(outcome->exit_code, 3u);
  EXPECT_EQ(outcome->stderr_bytes, "RangeError: bad\n");
  const auto rows = messages();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().content, "Hello");
  const auto events = test_support::queued_product_events(db_path_, "desktop.coordinator_failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["reason"], "unexpected_rangeerror");
  EXPECT_EQ(events[0]["exitCode"], 3);
  EXPECT_EQ(events[0]["phase"], "settled");
  EXPECT_TRUE(child->failure_reported);
}

TEST_F(CoordinatorOutputTest, AStreamFaultFollowedByAnExitCarriesItsCode) {
  struct Case {
    const char* name;
    std::vector<emit::EnvelopeLine> lines;
    std::string code_prefix;
  };
  const std::vector<Case> cases = {
      {"a line after the result",
       {emit::result(ids(), 1, emit::sound_result()), emit::delta(ids(), 2, "late")},
       "local_director_response_envelope_trailing"},
      {"an envelope of no known kind", {emit::delta(ids(), 1, "x").kind("nope")}, "local_director_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = start(c.lines, "exit 0");
    auto outcome = read_coordinator_output(follow(child));
    ASSERT_TRUE(outcome) << outcome.error().text();
    ASSERT_FALSE(outcome->response);
    EXPECT_TRUE(outcome->response.error().text().starts_with(c.code_prefix)) << outcome->response.error().text();
    EXPECT_NE(outcome->response.error().text(), "local_director_response_incomplete");
  }
}

TEST_F(CoordinatorOutputTest, AStreamFaultWithoutAnExitEndsTheChildAfterTwoSeconds) {
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto child = start({emit::result(ids(), 1, emit::sound_result()), emit::delta(ids(), 2, "late")}, "sleep 30");
  auto outcome = read_coordinator_output(follow(child, 10h));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(),
            "local_director_response_envelope_trailing;diagnostic=stream_line_invalid;phase=streaming");
  EXPECT_EQ(ended_, 1);
}

TEST_F(CoordinatorOutputTest, CancelDeadlineAndOversizeOutputEndTheChild) {
  struct Case {
    const char* name;
    std::string script;
    bool cancel;
    std::chrono::nanoseconds within;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"cancel", "sleep 30", true, 1h, "local_director_cancelled"},
      {"deadline", "sleep 30", false, 0s, "local_director_coordinator_timeout"},
      {"more than 8 MiB", "yes aaaaaaa | head -c 9000000; sleep 30", false, 1h,
       "local_director_stdout_output_oversize:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ended_ = 0;
    state_ = make_state(chat_id_);
    if (c.cancel) stop();
    auto child = start({}, c.script);
    auto outcome = read_coordinator_output(follow(child, c.within));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().text().starts_with(c.error_prefix)) << outcome.error().text();
    EXPECT_EQ(ended_, 1);
  }
}

TEST_F(CoordinatorOutputTest, AFailedReapFollowsTheResult) {
  auto child = start({}, "exit 0");
  auto f = follow(child);
  f.steps.reap_operation = [] { return common::fail("operation_process_reap_failed"); };
  auto outcome = read_coordinator_output(f);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "operation_process_reap_failed");
}

TEST(StreamedTextPacer, PushesChangedTextAtMostFourTimesASecond) {
  StreamedTextPacer pacer;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_FALSE(pacer.take("", t0));           // nothing streamed yet
  EXPECT_TRUE(pacer.take("a", t0));
  EXPECT_FALSE(pacer.take("ab", t0 + 249ms));  // too soon
  EXPECT_TRUE(pacer.take("ab", t0 + 250ms));
  EXPECT_FALSE(pacer.take("ab", t0 + 900ms));  // unchanged
  EXPECT_TRUE(pacer.take("abc", t0 + 901ms));
}

}  // namespace
}  // namespace quillory::director
