// Following a coordinator to its end (the stdout reader thread, the envelope reading of every
// line, the exit poll and the settling with its standard error) against a bare loop that reads
// the same child's pipe and parses each line with nlohmann::json. The child writes 8 MiB of
// text deltas and a result. Goal: at most 1.5x.
//
//   bench_read_coordinator_output [--rounds=N] [folder]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "director/coordinator_output.h"
#include "director/coordinator_pipes.h"
#include "director/director_children.h"
#include "platform/child_process.h"
#include "platform/process.h"
#include "runtime/child_streams.h"
#include "testing/coordinator_emit/coordinator_emit.h"

namespace {

namespace director = quillory::director;
namespace platform = quillory::platform;
namespace emit = quillory::testing::coordinator_emit;

const emit::TurnIds kIds{"chat-bench", "op-bench"};
constexpr std::size_t kOutputBytes = 8 * 1024 * 1024 - 4096;  // within the first half hour's allowance

// The stream: deltas of about 200 bytes each up to 8 MiB, then the result. Its line count.
std::size_t write_stream(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::size_t written = 0;
  std::uint64_t seq = 1;
  const std::string piece(160, 'w');
  for (;;) {
    const std::string line = emit::delta(kIds, seq, piece).bytes();
    if (written + line.size() > kOutputBytes - 1024) break;
    out << line;
    written += line.size();
    ++seq;
  }
  out << emit::result(kIds, seq, emit::sound_result()).bytes();
  return seq;
}

platform::ChildProcess start_cat(const std::filesystem::path& file) {
  platform::ChildSpec spec;
  spec.program = "/bin/cat";
  spec.arguments = {file.string()};
  spec.output = platform::ChildStream::pipe;
  spec.error_output = platform::ChildStream::pipe;
  auto child = platform::ChildProcess::start(spec);
  if (!child) {
    std::fprintf(stderr, "spawn failed: %s\n", child.error().text().c_str());
    std::exit(1);
  }
  return std::move(*child);
}

double ours(const std::filesystem::path& file) {
  const auto start = quillory::bench::Clock::now();
  auto child = director::build_director_child(start_cat(file));
  auto reader = director::start_coordinator_stdout_reader(child->process->take_output(), child->stdout_stop);
  if (!reader) std::exit(1);
  child->stdout_slot.lines = std::move(reader->lines);
  child->stdout_slot.thread.emplace(std::move(reader->thread));
  child->stdout_slot.closed = false;
  auto [sender, receiver] = quillory::common::make_oneshot<quillory::common::Result<std::string>>();
  if (!quillory::runtime::spawn_bounded_reader(child->process->take_error_output(),
                                               quillory::runtime::coordinator_stream_spec("stderr"), std::move(sender))) {
    std::exit(1);
  }
  child->pipe_readers.push_back(director::PipeReader{std::move(receiver), std::nullopt});
  director::CoordinatorOutputFollow follow;
  follow.child = child.get();
  follow.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  follow.chat_id = kIds.chat_id;
  follow.operation_id = kIds.operation_id;
  follow.live_state = false;
  auto outcome = director::read_coordinator_output(follow);
  const double seconds = std::chrono::duration<double>(quillory::bench::Clock::now() - start).count();
  if (!outcome || !outcome->response) {
    std::fprintf(stderr, "no result: %s\n",
                 !outcome ? outcome.error().text().c_str() : outcome->response.error().text().c_str());
    std::exit(1);
  }
  return seconds;
}

double bare(const std::filesystem::path& file, std::size_t expected_lines) {
  const auto start = quillory::bench::Clock::now();
  platform::ChildProcess child = start_cat(file);
  platform::UniqueFd output = child.take_output();
  std::string pending;
  std::size_t lines = 0;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    for (std::size_t feed; (feed = pending.find('\n', at)) != std::string::npos; at = feed + 1) {
      const auto value = nlohmann::json::parse(std::string_view(pending).substr(at, feed - at), nullptr, false);
      if (value.is_discarded()) std::exit(1);
      ++lines;
    }
    pending.erase(0, at);
  }
  (void)child.reap();
  const double seconds = std::chrono::duration<double>(quillory::bench::Clock::now() - start).count();
  if (lines != expected_lines) std::exit(1);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_broken_pipe_signal();
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 5);
  const auto file = quillory::bench::folder_under_test(argc, argv) / "bench-coordinator-output.jsonl";
  const std::size_t lines = write_stream(file);
  const double mib = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  quillory::bench::compare_timed("read_coordinator_output, 8 MiB of deltas", 1.5, rounds, [&] { return ours(file); },
                                 [&] { return bare(file, lines); }, mib, "MiB");
  std::filesystem::remove(file);
  return 0;
}
