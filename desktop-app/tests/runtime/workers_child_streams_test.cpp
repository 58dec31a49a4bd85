// The threads that drain and feed real child processes: lines arrive in order and end with the
// stream, a line over its limit and a read failure end the reader with their codes, the bounded
// reader holds to its limit, the writer feeds a slow reader without holding up its starter, and
// a receiver that goes away stops its reader.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "runtime/child_streams.h"
#include "workers_support.h"

namespace quillory::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::start_test_child;

constexpr auto kPatience = 30s;  // only so that a broken reader fails instead of hanging

class ChildStreamsTest : public ::testing::Test {
 protected:
  // As the program does at start: a write to a reader that is gone fails with EPIPE.
  void SetUp() override { platform::ignore_broken_pipe_signal(); }

  static LineReadSpec text_spec() { return LineReadSpec{"tool", "stdout", 7}; }

  // Every item up to the end of the channel.
  static std::vector<LineItem> drain(common::StreamReceiver<LineItem>& lines) {
    std::vector<LineItem> items;
    for (;;) {
      auto item = lines.receive_for(kPatience);
      if (!item) {
        EXPECT_EQ(item.error(), common::ReceiveError::sender_gone) << "the reader did not end";
        return items;
      }
      items.push_back(std::move(*item));
    }
  }

  static std::vector<std::string> texts(const std::vector<LineItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item ? item->text : "<error " + item.error().text() + ">");
    return out;
  }

  static std::vector<LineItem> read_child_lines(std::vector<std::string> arguments, LineReadSpec spec) {
    auto child = start_test_child(std::move(arguments));
    auto [sender, receiver] = common::make_stream_channel<LineItem>(4);
    EXPECT_TRUE(spawn_line_reader(child.take_output(), std::move(spec), std::move(sender)));
    auto items = drain(receiver);
    EXPECT_TRUE(child.reap());
    return items;
  }
};

TEST_F(ChildStreamsTest, LineReaderDeliversEveryLineInOrderWithItsTagAndThenEnds) {
  auto items = read_child_lines({"lines", "3000"}, text_spec());
  ASSERT_EQ(items.size(), 3000u);
  for (std::size_t index = 0; index < items.size(); ++index) {
    ASSERT_TRUE(items[index]) << items[index].error().text();
    EXPECT_EQ(items[index]->text, "line-" + std::to_string(index + 1));
    EXPECT_EQ(items[index]->tag, 7);
  }
}

TEST_F(ChildStreamsTest, LineEndsAreRemovedAndALastLineWithoutOneIsKept) {
  EXPECT_EQ(texts(read_child_lines({"mixed"}, text_spec())),
            (std::vector<std::string>{"first", "second", "", "last-without-end"}));
}

TEST_F(ChildStreamsTest, CarriageReturnReaderSendsEveryProgressPieceSeparately) {
  LineReadSpec spec = text_spec();
  spec.split_carriage_returns = true;
  EXPECT_EQ(texts(read_child_lines({"progress"}, spec)), (std::vector<std::string>{"10%", "20%", "30%", "done"}));
}

TEST_F(ChildStreamsTest, ALineOverTheLimitEndsTheReaderWithItsCode) {
  LineReadSpec spec = text_spec();
  spec.line_limit = 1000;
  // A line of exactly the limit passes.
  auto fits = read_child_lines({"long-line", "1000"}, spec);
  EXPECT_EQ(texts(fits), (std::vector<std::string>{"before", std::string(1000, 'a'), "after"}));
  // One byte more: the lines before it arrive, then the code, and nothing after it.
  auto over = read_child_lines({"long-line", "50000"}, spec);
  EXPECT_EQ(texts(over), (std::vector<std::string>{"before", "<error tool_stdout_line_oversize:1001>1000>"}));
}

TEST_F(ChildStreamsTest, TextLinesMustBeUtf8WhileByteLinesNeedNot) {
  EXPECT_EQ(texts(read_child_lines({"invalid-utf8"}, text_spec())),
            (std::vector<std::string>{"fine", "<error tool_stdout_read_failed:stream did not contain valid UTF-8>"}));
  LineReadSpec bytes = text_spec();
  bytes.require_utf8 = false;
  EXPECT_EQ(texts(read_child_lines({"invalid-utf8"}, bytes)), (std::vector<std::string>{"fine", "\xff\xfe"}));
}

TEST_F(ChildStreamsTest, AReadFailureEndsTheReaderWithTheSystemText) {
  platform::ScopedFaults faults;
  auto ends = platform::make_pipe();
  ASSERT_TRUE(ends);
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io);
  auto [sender, receiver] = common::make_stream_channel<LineItem>();
  ASSERT_TRUE(spawn_line_reader(std::move(ends->read_end), text_spec(), std::move(sender)));
  EXPECT_EQ(texts(drain(receiver)), (std::vector<std::string>{"<error tool_stdout_read_failed:Input/output error (os error 5)>"}));
}

TEST_F(ChildStreamsTest, AChildThatClosesItsOutputEarlyEndsTheReadersWhileItStillRuns) {
  auto child = start_test_child({"close-output"});
  auto [sender, receiver] = common::make_stream_channel<LineItem>();
  ASSERT_TRUE(spawn_line_reader(child.take_output(), text_spec(), std::move(sender)));
  EXPECT_EQ(texts(drain(receiver)), (std::vector<std::string>{"partial"}));
  EXPECT_EQ(child.has_ended(), platform::SysResult<bool>(false));

  auto again = start_test_child({"close-output"});
  auto [result, bytes] = common::make_oneshot<common::Result<std::string>>();
  ASSERT_TRUE(spawn_bounded_reader(again.take_output(), BoundedReadSpec{"engine_job", "stdout", 1024}, std::move(result)));
  auto read = bytes.receive_for(kPatience);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, common::Result<std::string>("partial\n"));
}

TEST_F(ChildStreamsTest, ClosingTheReceiverStopsTheReaderSoTheChildMeetsABrokenPipe) {
  auto child = start_test_child({"lines", "2000000"});
  auto [sender, receiver] = common::make_stream_channel<LineItem>(1);
  ASSERT_TRUE(spawn_line_reader(child.take_output(), text_spec(), std::move(sender)));
  auto first = receiver.receive_for(kPatience);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->text, "line-1");
  receiver.close();
  // The reader stops after its next line and closes the pipe; the child, whose SIGPIPE was
  // restored at its start, ends by that signal.
  auto ended = child.reap();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->signalled);
  EXPECT_EQ(ended->exit_code, 128 + 13);
}

TEST_F(ChildStreamsTest, CoordinatorStandardErrorIsAcceptedUpToExactlyEightMebibytes) {
  for (const auto& [size, expected] : std::vector<std::pair<std::uint64_t, std::string>>{
           {8388608, ""}, {8388609, "local_director_stderr_output_oversize:8388609>8388608"}}) {
    auto child = start_test_child({"bytes-err", std::to_string(size)}, platform::ChildStream::null_device,
                                  platform::ChildStream::null_device, platform::ChildStream::pipe);
    auto [result, receiver] = common::make_oneshot<common::Result<std::string>>();
    ASSERT_TRUE(spawn_bounded_reader(child.take_error_output(), coordinator_stream_spec("stderr"), std::move(result)));
    auto read = receiver.receive_for(kPatience);
    ASSERT_TRUE(read);
    if (expected.empty()) {
      ASSERT_TRUE(*read) << read->error().text();
      EXPECT_EQ((*read)->size(), size);
    } else {
      ASSERT_FALSE(*read);
      EXPECT_EQ(read->error().text(), expected);
    }
    EXPECT_TRUE(child.reap());
  }
}

TEST_F(ChildStreamsTest, AnInjectedFailureIsReportedWithoutReading) {
  auto ends = platform::make_pipe();
  ASSERT_TRUE(ends);
  ASSERT_TRUE(platform::write_all(ends->write_end.get(), std::as_bytes(std::span<const char>("abc", 3))));
  EXPECT_EQ(read_bounded(ends->read_end.get(), coordinator_stream_spec("stderr", true)),
            common::Result<std::string>(common::fail("local_director_stderr_read_injected_failure")));
  ends->write_end.reset();
  EXPECT_EQ(read_bounded(ends->read_end.get(), coordinator_stream_spec("stderr")), common::Result<std::string>("abc"));
}

TEST_F(ChildStreamsTest, TheWriterFeedsASlowReaderWhileItsStarterGoesOn) {
  auto child = start_test_child({"slow-read"}, platform::ChildStream::pipe);
  std::string payload(2 * 1024 * 1024, '\0');
  unsigned long long sum = 0;
  for (std::size_t index = 0; index < payload.size(); ++index) {
    payload[index] = static_cast<char>('a' + index % 26);
    sum = sum * 31 + static_cast<unsigned char>(payload[index]);
  }
  auto written = spawn_stdin_writer(child.take_input(), payload, StreamWriteSpec{"git", "stdin"});
  ASSERT_TRUE(written);
  // The starter is back while the child still has most of the bytes to read.
  EXPECT_EQ(written->receive_for(0ns).error(), common::ReceiveError::timed_out);

  auto [report, report_receiver] = common::make_oneshot<std::string>();
  ASSERT_TRUE(spawn_whole_stream_reader(child.take_output(), std::move(report)));
  auto outcome = written->receive_for(kPatience);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome) << outcome->error().text();
  auto report_text = report_receiver.receive_for(kPatience);
  ASSERT_TRUE(report_text);
  EXPECT_EQ(*report_text, "got=2097152 sum=" + std::to_string(sum) + "\n");
  EXPECT_EQ(child.reap()->exit_code, 0);
}

TEST_F(ChildStreamsTest, AChildThatClosesItsInputEarlyEndsTheWriterWithTheBrokenPipeText) {
  auto child = start_test_child({"close-input"}, platform::ChildStream::pipe);
  auto [note, note_receiver] = common::make_stream_channel<LineItem>();
  ASSERT_TRUE(spawn_line_reader(child.take_output(), text_spec(), std::move(note)));
  ASSERT_EQ(note_receiver.receive_for(kPatience)->value().text, "closed");
  auto written = spawn_stdin_writer(child.take_input(), std::string(1024 * 1024, 'x'), StreamWriteSpec{"git", "stdin"});
  ASSERT_TRUE(written);
  auto outcome = written->receive_for(kPatience);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, common::Result<void>(common::fail("git_stdin_write_failed:Broken pipe (os error 32)")));
}

TEST_F(ChildStreamsTest, ChunkReaderSendsMebibyteChunksAndOneEmptyChunkAtTheEnd) {
  auto child = start_test_child({"bytes", "2500000"});
  auto [sender, receiver] = common::make_stream_channel<ChunkItem>(2);
  ASSERT_TRUE(spawn_chunk_reader(fd_byte_source(child.take_output(), "update_download"), std::move(sender)));
  std::uint64_t total = 0;
  for (;;) {
    auto chunk = receiver.receive_for(kPatience);
    ASSERT_TRUE(chunk);
    ASSERT_TRUE(*chunk) << (*chunk).error().text();
    EXPECT_LE((*chunk)->size(), kDownloadChunkBytes);
    if ((*chunk)->empty()) break;
    total += (*chunk)->size();
  }
  EXPECT_EQ(total, 2500000u);
  EXPECT_EQ(receiver.receive_for(kPatience).error(), common::ReceiveError::sender_gone);
  EXPECT_TRUE(child.reap());
}

TEST_F(ChildStreamsTest, WholeStreamReadersFillTheirSlotOrAnswerEmptyWithoutAPipe) {
  auto child = start_test_child({"lines", "3"});
  auto slot = std::make_shared<StreamSlot>();
  ASSERT_TRUE(spawn_whole_stream_reader_to_slot(child.take_output(), slot));
  EXPECT_TRUE(child.reap());
  for (int attempt = 0; attempt < 3000; ++attempt) {
    std::lock_guard guard(slot->mutex);
    if (slot->bytes) break;
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard guard(slot->mutex);
    EXPECT_EQ(slot->bytes, std::optional<std::string>("line-1\nline-2\nline-3\n"));
  }

  auto absent = spawn_optional_stream_reader(platform::UniqueFd());
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->receive(), std::optional<std::string>(""));

  auto text_child = start_test_child({"invalid-utf8"});
  auto text = spawn_optional_text_reader(text_child.take_output());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->receive(), std::optional<std::string>("")) << "text that is not UTF-8 answers nothing";
  EXPECT_TRUE(text_child.reap());
}

TEST_F(ChildStreamsTest, SecretsAreReadIntoBuffersThatAreWipedBeforeTheyAreFreed) {
  auto ends = platform::make_pipe();
  ASSERT_TRUE(ends);
  const std::string grant(300, 's');
  ASSERT_TRUE(platform::write_all(ends->write_end.get(), std::as_bytes(std::span<const char>(grant))));
  ends->write_end.reset();
  auto [result, receiver] = common::make_oneshot<common::Result<SecretBytes>>();
  ASSERT_TRUE(spawn_secret_pipe_reader(std::move(ends->read_end), BoundedReadSpec{"account", "grant", 4096},
                                       std::move(result)));
  auto secret = receiver.receive_for(kPatience);
  ASSERT_TRUE(secret && *secret);
  EXPECT_EQ((*secret)->view(), grant);
  SecretBytes held = std::move(**secret);
  ASSERT_GE(held.storage().size(), grant.size());
  held.wipe();
  for (char byte : held.storage()) ASSERT_EQ(byte, 0);
  EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace quillory::runtime
