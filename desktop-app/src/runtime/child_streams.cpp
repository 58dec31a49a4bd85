#include "runtime/child_streams.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/thread.h"
#include "platform/file_ops.h"

namespace quillory::runtime {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

std::string name_of(const std::string& prefix, const std::string& stream, std::string_view what) {
  std::string out = prefix;
  out.append("_").append(stream).append("_").append(what);
  return out;
}

// Starts `body` on a detached named thread. The thread owns everything the body captured and
// frees it when it ends.
template <class Body>
common::Result<void> start_detached(std::string thread_name, Body body) {
  auto shared = std::make_shared<Body>(std::move(body));
  auto thread = common::spawn_named(std::move(thread_name), [shared]() mutable {
    Body owned = std::move(*shared);
    shared.reset();
    owned();
  });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

std::span<std::byte> as_bytes(std::span<char> chars) {
  return {reinterpret_cast<std::byte*>(chars.data()), chars.size()};
}

// Reads the next bytes; 0 at the end.
platform::SysResult<std::size_t> read_into(int fd, std::span<char> into) { return platform::read_some(fd, as_bytes(into)); }

// Collects one line's pieces and hands them on; false once the receiver is gone.
class LineSink {
 public:
  LineSink(const LineReadSpec& spec, common::StreamSender<LineItem>& lines) : spec_(spec), lines_(lines) {}

  // A whole line (without "\n"); false when the reader must stop.
  bool line(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (spec_.require_utf8 && !common::is_valid_utf8(text)) {
      fail(name_of(spec_.error_prefix, spec_.stream_name, "read_failed:").append(kInvalidUtf8));
      return false;
    }
    if (!spec_.split_carriage_returns) return send(std::move(text));
    std::size_t start = 0;
    for (;;) {
      const std::size_t cut = text.find('\r', start);
      if (!send(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start))) return false;
      if (cut == std::string::npos) return true;
      start = cut + 1;
    }
  }

  void fail(std::string text) { (void)lines_.send(common::fail(std::move(text))); }

 private:
  bool send(std::string text) { return lines_.send(TaggedLine{spec_.tag, std::move(text)}); }

  const LineReadSpec& spec_;
  common::StreamSender<LineItem>& lines_;
};

template <class Buffer>
common::Result<void> read_bounded_into(int fd, const BoundedReadSpec& spec, Buffer& out) {
  if (spec.inject_failure) {
    return common::fail(name_of(spec.error_prefix, spec.stream_name, "read_injected_failure"));
  }
  const std::uint64_t cap = spec.byte_limit == UINT64_MAX ? UINT64_MAX : spec.byte_limit + 1;
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  while (total < cap) {
    const std::uint64_t room = std::min<std::uint64_t>(buffer.size(), cap - total);
    auto got = read_into(fd, {buffer.data(), static_cast<std::size_t>(room)});
    if (!got) {
      wipe_bytes(buffer);
      return common::fail(name_of(spec.error_prefix, spec.stream_name, "read_failed:") + got.error().text());
    }
    if (*got == 0) break;
    out.append(std::string_view(buffer.data(), *got));
    total += *got;
  }
  wipe_bytes(buffer);
  if (total > spec.byte_limit) {
    return common::fail(name_of(spec.error_prefix, spec.stream_name, "output_oversize:") + std::to_string(total) +
                        ">" + std::to_string(spec.byte_limit));
  }
  return {};
}

}  // namespace

BoundedReadSpec coordinator_stream_spec(std::string stream_name, bool inject_failure) {
  return BoundedReadSpec{"local_director", std::move(stream_name), kCoordinatorStreamLimit, inject_failure};
}

common::Result<std::string> read_bounded(int fd, const BoundedReadSpec& spec) {
  std::string out;
  auto done = read_bounded_into(fd, spec, out);
  if (!done) return std::unexpected(done.error());
  return out;
}

common::Result<void> spawn_bounded_reader(platform::UniqueFd stream, BoundedReadSpec spec,
                                          common::OneshotSender<common::Result<std::string>> result,
                                          std::string thread_name) {
  return start_detached(std::move(thread_name),
                        [stream = std::move(stream), spec = std::move(spec), result = std::move(result)]() mutable {
                          auto bytes = read_bounded(stream.get(), spec);
                          result.send(std::move(bytes));
                          stream.reset();
                        });
}

void read_lines(int fd, const LineReadSpec& spec, common::StreamSender<LineItem>& lines) {
  LineSink sink(spec, lines);
  std::vector<char> buffer(kLineReadBuffer);
  std::string pending;
  for (;;) {
    auto got = read_into(fd, buffer);
    if (!got) {
      sink.fail(name_of(spec.error_prefix, spec.stream_name, "read_failed:") + got.error().text());
      return;
    }
    if (*got == 0) break;
    std::string_view chunk(buffer.data(), *got);
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      if (pending.size() + piece.size() > spec.line_limit) {
        sink.fail(name_of(spec.error_prefix, spec.stream_name, "line_oversize:") + std::to_string(spec.line_limit + 1) +
                  ">" + std::to_string(spec.line_limit));
        return;
      }
      pending.append(piece);
      if (newline == std::string_view::npos) break;
      if (!sink.line(std::exchange(pending, std::string()))) return;
      chunk.remove_prefix(newline + 1);
    }
  }
  if (!pending.empty()) (void)sink.line(std::move(pending));
}

common::Result<void> spawn_line_reader(platform::UniqueFd stream, LineReadSpec spec, common::StreamSender<LineItem> lines,
                                       std::string thread_name) {
  return start_detached(std::move(thread_name),
                        [stream = std::move(stream), spec = std::move(spec), lines = std::move(lines)]() mutable {
                          read_lines(stream.get(), spec, lines);
                          stream.reset();
                          lines.close();
                        });
}

common::Result<void> spawn_chunk_reader(ByteSource source, common::StreamSender<ChunkItem> chunks, std::string thread_name) {
  return start_detached(std::move(thread_name), [source = std::move(source), chunks = std::move(chunks)]() mutable {
    for (;;) {
      std::string chunk(kDownloadChunkBytes, '\0');
      auto got = source(std::span<char>(chunk.data(), chunk.size()));
      if (!got) {
        chunks.send(std::unexpected(got.error()));
        return;
      }
      chunk.resize(std::min(*got, chunk.size()));
      const bool ended = chunk.empty();
      if (!chunks.send(std::move(chunk)) || ended) return;
    }
  });
}

ByteSource fd_byte_source(platform::UniqueFd stream, std::string error_prefix) {
  auto held = std::make_shared<platform::UniqueFd>(std::move(stream));
  return [held, error_prefix = std::move(error_prefix)](std::span<char> into) -> common::Result<std::size_t> {
    auto got = read_into(held->get(), into);
    if (!got) return common::fail(error_prefix + "_read_failed:" + got.error().text());
    return *got;
  };
}

std::string read_to_end(int fd, OnReadError on_error) {
  std::string out;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto got = read_into(fd, buffer);
    if (!got) return on_error == OnReadError::keep_what_was_read ? out : std::string();
    if (*got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

common::Result<void> spawn_whole_stream_reader(platform::UniqueFd stream, common::OneshotSender<std::string> result,
                                               std::string thread_name) {
  return start_detached(std::move(thread_name), [stream = std::move(stream), result = std::move(result)]() mutable {
    std::string bytes = read_to_end(stream.get());
    result.send(std::move(bytes));
    stream.reset();
  });
}

common::Result<void> spawn_whole_stream_reader_to_slot(platform::UniqueFd stream, std::shared_ptr<StreamSlot> slot,
                                                       std::string thread_name) {
  return start_detached(std::move(thread_name), [stream = std::move(stream), slot = std::move(slot)]() mutable {
    std::string bytes = read_to_end(stream.get());
    {
      std::lock_guard guard(slot->mutex);
      slot->bytes = std::move(bytes);
    }
    stream.reset();
  });
}

common::Result<common::OneshotReceiver<std::string>> spawn_optional_stream_reader(platform::UniqueFd stream,
                                                                                   OnReadError on_error,
                                                                                   std::string thread_name) {
  auto [sender, receiver] = common::make_oneshot<std::string>();
  auto started = start_detached(std::move(thread_name),
                                [stream = std::move(stream), on_error, sender = std::move(sender)]() mutable {
                                  std::string bytes = stream ? read_to_end(stream.get(), on_error) : std::string();
                                  sender.send(std::move(bytes));
                                  stream.reset();
                                });
  if (!started) return std::unexpected(started.error());
  return std::move(receiver);
}

common::Result<common::OneshotReceiver<std::string>> spawn_optional_text_reader(platform::UniqueFd stream,
                                                                                 std::string thread_name) {
  auto [sender, receiver] = common::make_oneshot<std::string>();
  auto started = start_detached(std::move(thread_name), [stream = std::move(stream), sender = std::move(sender)]() mutable {
    std::string text = stream ? read_to_end(stream.get()) : std::string();
    if (!common::is_valid_utf8(text)) text.clear();
    sender.send(std::move(text));
    stream.reset();
  });
  if (!started) return std::unexpected(started.error());
  return std::move(receiver);
}

common::Result<void> write_whole_stream(int fd, std::string_view bytes, const StreamWriteSpec& spec) {
  auto written = platform::write_all(fd, std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
  if (!written) return common::fail(name_of(spec.error_prefix, spec.stream_name, "write_failed:") + written.error().text());
  return {};
}

common::Result<common::OneshotReceiver<common::Result<void>>> spawn_stdin_writer(platform::UniqueFd stream,
                                                                                  std::string bytes,
                                                                                  StreamWriteSpec spec,
                                                                                  std::string thread_name) {
  auto [sender, receiver] = common::make_oneshot<common::Result<void>>();
  auto started = start_detached(std::move(thread_name), [stream = std::move(stream), bytes = std::move(bytes),
                                                         spec = std::move(spec), sender = std::move(sender)]() mutable {
    auto written = write_whole_stream(stream.get(), bytes, spec);
    // Closing the pipe is what tells the child that its input is complete.
    stream.reset();
    sender.send(std::move(written));
  });
  if (!started) return std::unexpected(started.error());
  return std::move(receiver);
}

common::Result<SecretBytes> read_bounded_secret(int fd, const BoundedReadSpec& spec) {
  SecretBytes out;
  auto done = read_bounded_into(fd, spec, out);
  if (!done) return std::unexpected(done.error());
  return out;
}

common::Result<void> spawn_secret_pipe_reader(platform::UniqueFd stream, BoundedReadSpec spec,
                                              common::OneshotSender<common::Result<SecretBytes>> result,
                                              std::string thread_name) {
  return start_detached(std::move(thread_name),
                        [stream = std::move(stream), spec = std::move(spec), result = std::move(result)]() mutable {
                          // A receiver that is gone drops the value, which wipes it.
                          result.send(read_bounded_secret(stream.get(), spec));
                          stream.reset();
                        });
}

common::Result<void> spawn_turn_pipe_accept_body(SecretBytes secret,
                                                 std::move_only_function<void(const SecretBytes&)> accept_loop,
                                                 std::string thread_name) {
  return start_detached(std::move(thread_name),
                        [secret = std::move(secret), accept_loop = std::move(accept_loop)]() mutable {
                          accept_loop(secret);
                          secret.wipe();
                        });
}

}  // namespace quillory::runtime
