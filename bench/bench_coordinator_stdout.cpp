// The coordinator's stdout reader (line cutting, limits, budget and the hand-over of each line
// to the turn on another thread) against a bare read-and-split loop on the same kind of pipe:
// 200 MiB of 1 KiB lines written by a feeding thread. Goal: at most 1.2x.
//
//   bench_coordinator_stdout [--rounds=N] [--mib=N]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.h"
#include "director/coordinator_pipes.h"
#include "platform/child_process.h"
#include "platform/clock.h"

namespace {

using namespace std::chrono_literals;
namespace director = quillory::director;
namespace platform = quillory::platform;

constexpr std::size_t kLine = 1024;
constexpr std::size_t kBlock = 1024 * 1024;

struct Feed {
  platform::UniqueFd read_end;
  std::thread writer;
};

// A pipe whose write end a thread fills with `mib` MiB of 1 KiB lines and then closes.
Feed start_feed(std::size_t mib) {
  auto pipe = platform::make_pipe();
  if (!pipe) {
    std::fprintf(stderr, "pipe failed: %s\n", pipe.error().text().c_str());
    std::exit(1);
  }
  std::thread writer([write_end = std::move(pipe->write_end), mib]() mutable {
    std::string block(kBlock, 'a');
    for (std::size_t at = kLine - 1; at < kBlock; at += kLine) block[at] = '\n';
    for (std::size_t round = 0; round < mib; ++round) {
      for (std::size_t at = 0; at < block.size();) {
        const ssize_t wrote = ::write(write_end.get(), block.data() + at, block.size() - at);
        if (wrote <= 0) return;
        at += static_cast<std::size_t>(wrote);
      }
    }
  });
  return {std::move(pipe->read_end), std::move(writer)};
}

double ours(std::size_t mib, platform::FakeClock& clock) {
  Feed feed = start_feed(mib);
  const auto start = quillory::bench::Clock::now();
  auto reader = director::start_coordinator_stdout_reader(std::move(feed.read_end),
                                                          std::make_shared<std::atomic<bool>>(false));
  if (!reader) std::exit(1);
  // The turn has run for a day: the output budget allows the whole feed.
  clock.advance(24h);
  std::size_t lines = 0;
  while (auto item = reader->lines.receive()) {
    if (!*item) {
      std::fprintf(stderr, "reader failed: %s\n", item->error().text().c_str());
      std::exit(1);
    }
    lines += (*item)->bytes.size() == kLine - 1 ? 1 : 0;
  }
  reader->thread.join();
  const double seconds = std::chrono::duration<double>(quillory::bench::Clock::now() - start).count();
  feed.writer.join();
  if (lines != mib * (kBlock / kLine)) std::exit(1);
  return seconds;
}

double bare(std::size_t mib) {
  Feed feed = start_feed(mib);
  const auto start = quillory::bench::Clock::now();
  char buffer[8192];
  std::size_t lines = 0;
  for (;;) {
    const ssize_t got = ::read(feed.read_end.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    const char* at = buffer;
    const char* end = buffer + got;
    while (const void* feed_at = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
      ++lines;
      at = static_cast<const char*>(feed_at) + 1;
    }
  }
  const double seconds = std::chrono::duration<double>(quillory::bench::Clock::now() - start).count();
  feed.read_end.reset();
  feed.writer.join();
  if (lines != mib * (kBlock / kLine)) std::exit(1);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 5);
  const auto mib = static_cast<std::size_t>(quillory::bench::int_option(argc, argv, "mib", 200));
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  quillory::bench::compare_timed("coordinator stdout reader, 1 KiB lines", 1.2, rounds, [&] { return ours(mib, clock); },
                                 [&] { return bare(mib); }, static_cast<double>(mib), "MiB");
  return 0;
}
