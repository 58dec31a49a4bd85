#pragma once
// The threads that drain a child's pipes while the program waits for the child, and the one
// that feeds a child's standard input. Each thread owns the stream moved into it and closes it
// when it ends; what it read comes back over a channel whose receiver the starter holds, and a
// receiver that has gone away is never an error (the thread closes its stream and ends). The
// starter's waits are bounded by their receive_for; a stream ends when the child's whole group
// has let go of it, which ending the child's group (platform/child_process.h) makes sure of.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/channel.h"
#include "common/result.h"
#include "platform/unique_fd.h"
#include "runtime/secret_bytes.h"

namespace quillory::runtime {

// ---- bounded readers (engine job output, the coordinator's standard error) ----

struct BoundedReadSpec {
  std::string error_prefix;  // names the source in error texts: "local_director"
  std::string stream_name;   // "stdout", "stderr"
  std::uint64_t byte_limit = 0;
  bool inject_failure = false;  // set only by the starters' test hooks
};

inline constexpr std::uint64_t kCoordinatorStreamLimit = 8 * 1024 * 1024;

// The coordinator's spec: prefix "local_director", limit 8 MiB.
BoundedReadSpec coordinator_stream_spec(std::string stream_name, bool inject_failure = false);

// The stream's bytes up to its end, holding never more than the limit plus one byte. Errors:
// "<prefix>_<stream>_read_injected_failure" (nothing read), "<prefix>_<stream>_read_failed:" +
// the system text, "<prefix>_<stream>_output_oversize:<bytes read>><limit>".
common::Result<std::string> read_bounded(int fd, const BoundedReadSpec& spec);

// Reads `stream` by read_bounded on a thread of its own, sends the result, closes the stream.
common::Result<void> spawn_bounded_reader(platform::UniqueFd stream, BoundedReadSpec spec,
                                          common::OneshotSender<common::Result<std::string>> result,
                                          std::string thread_name = "quillory-child-output");

// ---- line readers (tool children, Blender, the external stage process) ----

// A line without its line end, and the tag byte of the stream it came from.
struct TaggedLine {
  std::uint8_t tag = 0;
  std::string text;
  friend bool operator==(const TaggedLine&, const TaggedLine&) = default;
};
using LineItem = common::Result<TaggedLine>;

inline constexpr std::size_t kLineReadBuffer = 8 * 1024;
inline constexpr std::size_t kDefaultLineLimit = 1024 * 1024;

struct LineReadSpec {
  std::string error_prefix;
  std::string stream_name;
  std::uint8_t tag = 0;
  bool require_utf8 = true;             // false: lines are bytes
  bool split_carriage_returns = false;  // Blender's progress output: every '\r' ends a piece
  std::size_t line_limit = kDefaultLineLimit;
};

// Sends each line of `stream` in order (a final "\n", and a "\r" before it, removed; a last
// line without a line end is sent too). The reader ends at the end of the stream (the channel
// closes with nothing more), when a send fails because the receiver is gone, or after sending
// one error: "<prefix>_<stream>_read_failed:" + the system text (or "stream did not contain
// valid UTF-8" for a text line that is not), or "<prefix>_<stream>_line_oversize:<limit+1>><limit>"
// for a line longer than the limit, of which no more than the limit plus one byte is held.
common::Result<void> spawn_line_reader(platform::UniqueFd stream, LineReadSpec spec, common::StreamSender<LineItem> lines,
                                       std::string thread_name = "quillory-child-lines");

// The same loop on the calling thread; for starters that drain a stream in place.
void read_lines(int fd, const LineReadSpec& spec, common::StreamSender<LineItem>& lines);

// ---- chunk reader (the update installer's download body) ----

inline constexpr std::size_t kDownloadChunkBytes = 1024 * 1024;

// Fills the buffer with the next bytes and answers how many (0 at the end), or an error.
using ByteSource = std::move_only_function<common::Result<std::size_t>(std::span<char>)>;
using ChunkItem = common::Result<std::string>;

// Reads up to 1 MiB at a time into a fresh zeroed buffer and sends the filled part; the end of
// the body is sent as one empty chunk, a read error as the error; either ends the thread, as
// does a failed send.
common::Result<void> spawn_chunk_reader(ByteSource source, common::StreamSender<ChunkItem> chunks,
                                        std::string thread_name = "quillory-download-body");
// A ByteSource that reads an owned descriptor ("<prefix>_read_failed:" + the system text).
ByteSource fd_byte_source(platform::UniqueFd stream, std::string error_prefix);

// ---- whole-stream readers ----

// What a whole-stream reader answers when a read fails part way.
enum class OnReadError { keep_what_was_read, answer_nothing };

// The stream's bytes to its end; a read error ends the reading as `on_error` says.
std::string read_to_end(int fd, OnReadError on_error = OnReadError::keep_what_was_read);

// Reads the stream to its end, sends the bytes, closes the stream.
common::Result<void> spawn_whole_stream_reader(platform::UniqueFd stream, common::OneshotSender<std::string> result,
                                               std::string thread_name = "quillory-child-stream");

// A slot that the starter reads after the child ended; written once, under its lock.
struct StreamSlot {
  std::mutex mutex;
  std::optional<std::string> bytes;
};
common::Result<void> spawn_whole_stream_reader_to_slot(platform::UniqueFd stream, std::shared_ptr<StreamSlot> slot,
                                                       std::string thread_name = "quillory-child-stream");

// For a pipe that may be absent (an empty fd): the thread's result is what was read, empty
// without a pipe. The byte form keeps what it had at a read error (or gives nothing, for the
// whole-handle reader); the text form gives "" unless the whole stream is UTF-8.
common::Result<common::OneshotReceiver<std::string>> spawn_optional_stream_reader(
    platform::UniqueFd stream, OnReadError on_error = OnReadError::keep_what_was_read,
    std::string thread_name = "quillory-child-stream");
common::Result<common::OneshotReceiver<std::string>> spawn_optional_text_reader(
    platform::UniqueFd stream, std::string thread_name = "quillory-child-text");

// ---- the standard-input writer (git) ----

struct StreamWriteSpec {
  std::string error_prefix;  // "git"
  std::string stream_name;   // "stdin"
};

// Writes the whole buffer, going on after interrupted writes and stopping at any other error:
// "<prefix>_<stream>_write_failed:" + the system text (a child that closed its input early
// gives the broken-pipe text, never a signal: the program ignores SIGPIPE).
common::Result<void> write_whole_stream(int fd, std::string_view bytes, const StreamWriteSpec& spec);

// Writes `bytes` to `stream` on a thread of its own, so that a child that reads slowly never
// holds up the starter; closes the stream when done. The outcome comes back on the receiver.
common::Result<common::OneshotReceiver<common::Result<void>>> spawn_stdin_writer(
    platform::UniqueFd stream, std::string bytes, StreamWriteSpec spec,
    std::string thread_name = "quillory-child-input");

// ---- secrets ----

// Reads a grant by read_bounded's rules into SecretBytes (every buffer wiped before it is given
// back), sends it, closes the pipe.
common::Result<void> spawn_secret_pipe_reader(platform::UniqueFd stream, BoundedReadSpec spec,
                                              common::OneshotSender<common::Result<SecretBytes>> result,
                                              std::string thread_name = "quillory-grant-read");
common::Result<SecretBytes> read_bounded_secret(int fd, const BoundedReadSpec& spec);

// Runs the per-turn pipe's accept loop with the pipe's secret moved in; the secret is wiped when
// the loop returns, before its memory is given back.
common::Result<void> spawn_turn_pipe_accept_body(SecretBytes secret,
                                                 std::move_only_function<void(const SecretBytes&)> accept_loop,
                                                 std::string thread_name = "quillory-turn-pipe");

}  // namespace quillory::runtime
