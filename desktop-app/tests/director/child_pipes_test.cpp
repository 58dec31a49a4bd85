#include "director/child_pipes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "director/director_children.h"
#include "lifecycle_fixture.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace emit = quillory::testing::coordinator_emit;
using testing::error_of;

constexpr const char* kTimedOut = "local_director_pipe_drain_failed:timed out waiting on channel";
constexpr const char* kDisconnected = "local_director_pipe_drain_failed:channel is empty and sending half is closed";

// The turn body's pipe threads, over the real pipes of a test child.

void open_stdout_reader(DirectorChild& child, platform::UniqueFd fd) {
  auto [sender, receiver] = common::make_stream_channel<common::Result<CoordinatorLineItem>>();
  auto thread = PipeThread::start("test-stdout", [fd = std::move(fd), sender = std::move(sender)]() mutable {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        sender.send(std::unexpected(common::ErrorText("stdout_read_failed")));
        break;
      }
      if (got == 0) {
        if (!pending.empty()) sender.send(CoordinatorLineItem{CoordinatorLineForm::unterminated, pending});
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        sender.send(CoordinatorLineItem{CoordinatorLineForm::complete, pending.substr(0, end)});
        pending.erase(0, end + 1);
      }
    }
    sender.close();
    return true;
  });
  ASSERT_TRUE(thread);
  std::lock_guard guard(child.mutex);
  child.stdout_slot.lines = std::move(receiver);
  child.stdout_slot.thread.emplace(std::move(*thread));
  child.stdout_slot.closed = false;
}

PipeReader text_reader(platform::UniqueFd fd) {
  auto [sender, receiver] = common::make_oneshot<common::Result<std::string>>();
  auto thread = PipeThread::start("test-stderr", [fd = std::move(fd), sender = std::move(sender)]() mutable {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    sender.send(text);
    return true;
  });
  EXPECT_TRUE(thread);
  PipeReader reader{std::move(receiver), {}};
  reader.thread.emplace(std::move(*thread));
  return reader;
}

// A reader run by `body`, which gets the sending end of the reader's channel.
PipeReader reader_running(std::move_only_function<void(common::OneshotSender<common::Result<std::string>>&)> body) {
  auto [sender, receiver] = common::make_oneshot<common::Result<std::string>>();
  auto thread = PipeThread::start("test-reader", [body = std::move(body), sender = std::move(sender)]() mutable {
    body(sender);
    return true;
  });
  EXPECT_TRUE(thread);
  PipeReader reader{std::move(receiver), {}};
  reader.thread.emplace(std::move(*thread));
  return reader;
}

platform::ChildProcess start_child(std::vector<std::string> arguments, bool input = false) {
  platform::ChildSpec spec;
  spec.program = QUILLORY_DIRECTOR_TEST_CHILD;
  spec.arguments = std::move(arguments);
  spec.output = platform::ChildStream::pipe;
  spec.error_output = platform::ChildStream::pipe;
  if (input) spec.input = platform::ChildStream::pipe;
  auto started = platform::ChildProcess::start(spec);
  EXPECT_TRUE(started) << started.error().text();
  if (!started) std::abort();
  return std::move(*started);
}

void wait_for_end(platform::ChildProcess& process) {
  for (int i = 0; i < 500; ++i) {
    auto ended = process.has_ended();
    if (ended && *ended) return;
    std::this_thread::sleep_for(10ms);
  }
  FAIL() << "the child did not end";
}

TEST(DrainChildPipeTest, AnEmptyListGivesNoTextsAtOnce) {
  std::vector<PipeReader> readers;
  const auto start = std::chrono::steady_clock::now();
  auto drained = drain_child_pipe(readers, kPipeDrainAfterExit);
  ASSERT_TRUE(drained);
  EXPECT_TRUE(drained->empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(DrainChildPipeTest, ReadersOfALiveChildTimeOutTogetherAndAreKeptUntilItEnds) {
  platform::ChildProcess process = start_child({"sleep"});
  std::vector<PipeReader> readers;
  readers.push_back(text_reader(process.take_output()));
  readers.push_back(text_reader(process.take_error_output()));

  auto drained = drain_child_pipe(readers, 100ms);
  EXPECT_EQ(error_of(drained), std::string(kTimedOut) + ";" + kTimedOut);
  EXPECT_EQ(readers.size(), 2u);

  ASSERT_TRUE(process.signal_group(platform::ChildSignal::kill));
  drained = drain_child_pipe(readers, kPipeDrainAfterExit);
  ASSERT_TRUE(drained) << drained.error().text();
  EXPECT_EQ(*drained, (std::vector<std::string>{"ready\n", ""}));
  EXPECT_TRUE(readers.empty());
}

TEST(DrainChildPipeTest, EachWayAReaderFailsIsNamedInListOrder) {
  std::promise<void> let_go;
  std::shared_future<void> released = let_go.get_future().share();
  std::vector<PipeReader> readers;
  // Sent its text but still running: kept, and its text is not returned.
  readers.push_back(reader_running([released](auto& sender) {
    sender.send(std::string("early"));
    released.wait();
  }));
  // Its own error text passes unchanged.
  readers.push_back(reader_running([](auto& sender) {
    sender.send(std::unexpected(common::ErrorText("stderr_read_failed")));
  }));
  // Gone without a word.
  readers.push_back(reader_running([](auto&) {}));
  // Sent its text, then panicked.
  readers.push_back(reader_running([](auto& sender) {
    sender.send(std::string("late"));
    throw std::runtime_error("reader fault");
  }));

  auto drained = drain_child_pipe(readers, 300ms);
  EXPECT_EQ(error_of(drained), std::string("local_director_pipe_reader_unfinished;stderr_read_failed;") +
                                   kDisconnected + ";local_director_pipe_reader_panicked");
  EXPECT_EQ(readers.size(), 2u);  // the unfinished one and the silent one
  let_go.set_value();
}

TEST(StdinWriterTest, TheWriterIsJoinedOnceAndASecondJoinDoesNothing) {
  platform::ChildProcess process = start_child({"sleep"}, true);
  DirectorChild child;
  auto [sender, receiver] = common::make_oneshot<common::Result<void>>();
  auto thread = PipeThread::start("test-stdin", [fd = process.take_input(), sender = std::move(sender)]() mutable {
    const std::string request = "{\"turn\":1}\n";
    const bool written = ::write(fd.get(), request.data(), request.size()) == static_cast<ssize_t>(request.size());
    fd.reset();
    sender.send(written ? common::Result<void>{} : std::unexpected(common::ErrorText("stdin_write_failed")));
    return true;
  });
  ASSERT_TRUE(thread);
  child.stdin_slot.outcome = std::move(receiver);
  child.stdin_slot.thread.emplace(std::move(*thread));
  child.stdin_slot.closed = false;

  EXPECT_EQ(error_of(join_stdin_writer(child)), "<ok>");
  EXPECT_TRUE(child.stdin_slot.closed);
  EXPECT_FALSE(child.stdin_slot.thread);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(join_stdin_writer(child)), "<ok>");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  (void)process.signal_group(platform::ChildSignal::kill);
}

TEST(StdoutJoinTest, QueuedLinesReachTheConsumerInOrderBeforeTheReaderIsJoined) {
  const emit::TurnIds ids{"chat-1", "op-1"};
  platform::ChildProcess process = start_child(
      {"print", emit::delta(ids, 1, "a").body(), "not an envelope", emit::delta(ids, 2, "b").body(),
       emit::delta(ids, 3, "c").body()});
  DirectorChild child;
  open_stdout_reader(child, process.take_output());
  wait_for_end(process);

  CoordinatorEnvelopeStream reader("chat-1", "op-1");
  TurnOutputState output;
  std::vector<std::string> applied;
  const TurnEventApplier apply = [&](TurnOutputState& state, const CoordinatorEnvelopeEvent& event) {
    EXPECT_EQ(&state, &output);
    if (const auto* delta = std::get_if<DeltaEvent>(&event)) applied.push_back(delta->text);
  };
  EXPECT_EQ(error_of(join_child_pipe_readers(child, reader, &output, apply)), "<ok>");
  // The line that is no envelope is refused by the reader, which then drops the rest unread.
  EXPECT_EQ(applied, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(child.stdout_slot.closed);
  EXPECT_TRUE(child.stdout_done);
}

TEST(StdoutJoinTest, EveryQueuedEnvelopeIsAppliedInOrderAndAClosedSlotReturnsAtOnce) {
  const emit::TurnIds ids{"chat-1", "op-1"};
  platform::ChildProcess process = start_child(
      {"print", emit::delta(ids, 1, "a").body(), emit::delta(ids, 2, "b").body(), emit::delta(ids, 3, "c").body()});
  DirectorChild child;
  open_stdout_reader(child, process.take_output());
  wait_for_end(process);

  CoordinatorEnvelopeStream reader("chat-1", "op-1");
  TurnOutputState output;
  std::vector<std::string> applied;
  const TurnEventApplier apply = [&](TurnOutputState&, const CoordinatorEnvelopeEvent& event) {
    if (const auto* delta = std::get_if<DeltaEvent>(&event)) applied.push_back(delta->text);
  };
  EXPECT_EQ(error_of(join_child_pipe_readers(child, reader, &output, apply)), "<ok>");
  EXPECT_EQ(applied, (std::vector<std::string>{"a", "b", "c"}));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(join_child_pipe_readers(child, reader, &output, apply)), "<ok>");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(applied.size(), 3u);
}

TEST(StdoutJoinTest, AnOutputHeldOpenTimesOutAndEndingTheChildFinishesItsPipes) {
  SharedDirectorChild child = build_director_child(start_child({"hold-stdout"}));
  const std::uint32_t pid = child->process->pid();
  open_stdout_reader(*child, child->process->take_output());
  {
    std::lock_guard guard(child->mutex);
    child->pipe_readers.push_back(text_reader(child->process->take_error_output()));
  }
  wait_for_end(*child->process);  // the grandchild still holds its output open

  CoordinatorEnvelopeStream reader("chat-1", "op-1");
  auto joined = join_child_pipe_readers(*child, reader, nullptr, {});
  EXPECT_EQ(error_of(joined), "local_director_pipe_drain_failed:timed out");
  EXPECT_FALSE(child->stdout_slot.closed);

  // Ending the child ends its group, so the held output ends and every pipe thread is joined.
  EXPECT_EQ(error_of(end_director_child(pid, *child)), "<ok>");
  EXPECT_TRUE(child->stdout_slot.closed);
  EXPECT_TRUE(child->pipe_readers.empty());
}

}  // namespace
}  // namespace quillory::director
