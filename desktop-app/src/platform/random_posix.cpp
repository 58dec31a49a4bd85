#include "platform/random.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quillory::platform {

SysResult<void> fill_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError{errno});
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

namespace {

// Bumped in every forked child, which then refills its stores instead of repeating its
// parent's next bytes.
std::atomic<std::uint64_t> g_fork_generation{1};

void note_fork_in_child() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

struct RandomStore {
  std::array<std::byte, 512> bytes{};
  std::size_t used = 512;
  std::uint64_t generation = 0;
};

}  // namespace

SysResult<void> fill_random_from_store(std::span<std::byte> out) {
  static const bool registered = [] { return ::pthread_atfork(nullptr, nullptr, note_fork_in_child) == 0; }();
  if (!registered || out.size() > 64) return fill_random(out);
  thread_local RandomStore store;
  const std::uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (store.generation != generation || store.bytes.size() - store.used < out.size()) {
    if (auto filled = fill_random(store.bytes); !filled) return filled;
    store.used = 0;
    store.generation = generation;
  }
  std::memcpy(out.data(), store.bytes.data() + store.used, out.size());
  // Bytes handed out are not kept.
  std::memset(store.bytes.data() + store.used, 0, out.size());
  store.used += out.size();
  return {};
}

}  // namespace quillory::platform
