#include "director/coordinator_handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "director/director_children.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/child_streams.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;

// A shell child with all three pipes, its stderr collected as the turn body collects it.
SharedDirectorChild shell_child(const std::string& script) {
  platform::ignore_broken_pipe_signal();
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", script};
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::null_device;
  spec.error_output = platform::ChildStream::pipe;
  auto process = platform::ChildProcess::start(spec);
  EXPECT_TRUE(process) << process.error().text();
  auto child = build_director_child(std::move(*process));
  auto [sender, receiver] = common::make_oneshot<common::Result<std::string>>();
  EXPECT_TRUE(runtime::spawn_bounded_reader(child->process->take_error_output(),
                                            runtime::coordinator_stream_spec("stderr"), std::move(sender)));
  child->pipe_readers.push_back(PipeReader{std::move(receiver), std::nullopt});
  return child;
}

// Bigger than any pipe buffer: the writer only finishes once the child read it or went away.
runtime::SecretBytes big_request() { return runtime::SecretBytes(std::string(1 << 20, 'r')); }

void end_child(DirectorChild& child) {
  (void)child.process->signal_group(platform::ChildSignal::kill);
  (void)child.process->reap();
  if (child.stdin_slot.thread) (void)child.stdin_slot.thread->join();
}

TEST(CoordinatorHandOff, AChildThatReadsTakesTheWholeRequestAndSeesItsEnd) {
  const auto folder = test_support::make_temp_folder("quillory-handoff-");
  const auto copy = folder / "request";
  auto child = shell_child("cat > '" + copy.string() + "'; sleep 30");
  ASSERT_TRUE(write_coordinator_request(*child, runtime::SecretBytes("{\"token\":\"t\"}"), nullptr));
  // cat ended: the input was closed after the request.
  for (int i = 0; i < 200 && std::filesystem::file_size(copy) < 13; ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"token\":\"t\"}");
  auto again = write_coordinator_request(*child, runtime::SecretBytes("x"), nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "local_director_stdin_missing");
  end_child(*child);
  test_support::remove_temp_folder(folder);
}

TEST(CoordinatorHandOff, AChildThatNeverReadsTimesOutAfterSixtySeconds) {
  auto child = shell_child("sleep 30");
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  const auto started = clock.now();
  auto handed = write_coordinator_request(*child, big_request(), nullptr);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().text(),
            "local_director_write_timed_out:the coordinator had not taken its request after 60 s coordinator=running");
  EXPECT_GE(clock.now() - started, 60s);
  end_child(*child);
}

TEST(CoordinatorHandOff, CancelEndsTheWaitWithoutAnAccount) {
  auto child = shell_child("sleep 30");
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto control = std::make_shared<OperationControl>();
  control->stop.store(true);
  auto handed = write_coordinator_request(*child, big_request(), control);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().text(), "local_director_cancelled");
  end_child(*child);
}

TEST(CoordinatorHandOff, AWriterThatCannotStartFailsOnlyTheTurn) {
  auto child = shell_child("sleep 30");
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  bool wiped_pipe = false;
  auto handed = write_coordinator_request(
      *child, runtime::SecretBytes("secret"), nullptr,
      [&](platform::UniqueFd pipe, runtime::SecretBytes) -> common::Result<StartedStdinWriter> {
        wiped_pipe = pipe.get() >= 0;
        return common::fail("thread_spawn_failed:quillory-coordinator-stdin:Resource temporarily unavailable");
      });
  ASSERT_FALSE(handed);
  EXPECT_TRUE(wiped_pipe);
  EXPECT_EQ(handed.error().text(),
            "local_director_write_failed:thread_spawn_failed:quillory-coordinator-stdin:Resource temporarily "
            "unavailable coordinator=running");
  end_child(*child);
}

TEST(CoordinatorHandOff, AnEndedChildIsDescribedFromItsStandardError) {
  struct Case {
    const char* name;
    std::string stderr_text;
    std::string account;  // what follows the writer's failure
  };
  const std::string node_line =
      "TypeError [ERR_INVALID_ARG_TYPE]: The \"path\" argument must be of type string. " + std::string(300, 'y');
  const std::vector<Case> cases = {
      {"node error with a code", node_line + "\n    at localDesktopCoordinator.mjs:120:15\n",
       "coordinator=exit_1 cause=unexpected_err_invalid_arg_type stderr=" + node_line.substr(0, 160)},
      {"node error without a code", "SyntaxError: Unexpected token\n",
       "coordinator=exit_1 cause=unexpected_syntaxerror stderr=SyntaxError: Unexpected token"},
      {"own failure line before a node error",
       "{\"event\":\"local_desktop_director_turn_failed\",\"code\":\"turn_setup_failed\"}\nTypeError: x\n",
       "coordinator=exit_1 cause=turn_setup_failed stderr={\"event\":\"local_desktop_director_turn_failed\",\"code\":"
       "\"turn_setup_failed\"}"},
      {"empty", "", "coordinator=exit_1 stderr=none"},
      {"only semicolons", ";;;\n", "coordinator=exit_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = test_support::make_temp_folder("quillory-handoff-");
    const auto text = folder / "stderr";
    std::ofstream(text, std::ios::binary) << c.stderr_text;
    auto child = shell_child("cat '" + text.string() + "' >&2; exit 1");
    auto handed = write_coordinator_request(*child, big_request(), nullptr);
    ASSERT_FALSE(handed);
    EXPECT_TRUE(handed.error().text().starts_with("local_director_write_failed:")) << handed.error().text();
    EXPECT_TRUE(handed.error().text().ends_with(" " + c.account)) << handed.error().text();
    EXPECT_TRUE(child->cached_report.has_value());
    end_child(*child);
    test_support::remove_temp_folder(folder);
  }
}

TEST(CoordinatorHandOff, ExcerptsEscapeAsDebugOutputDoes) {
  EXPECT_EQ(coordinator_output_excerpt("a\"b\\c\n\t\r'\x01\xff"), "a\\\"b\\\\c\\n\\t\\r\\'\\u{1}\xef\xbf\xbd");
  EXPECT_EQ(coordinator_output_excerpt("\xcc\x81x\xcc\x81"), "\\u{301}x\xcc\x81");
  EXPECT_EQ(coordinator_output_excerpt(std::string(5000, 'z')).size(), 4096u);
}

}  // namespace
}  // namespace quillory::director
