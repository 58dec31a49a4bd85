#include "platform/fatal_signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace quillory::platform {

namespace {

constexpr std::size_t kPathCapacity = 4096;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Two buffers, so that arming never rewrites the path a crashing thread may be reading.
char record_paths[2][kPathCapacity];
std::atomic<int> armed_path{-1};
std::atomic<bool> installed{false};

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "SIGABRT";
  }
}

// Appends `text` to `out` at `length`; async-signal-safe.
void put(char* out, std::size_t capacity, std::size_t& length, const char* text) {
  for (; *text != '\0' && length + 1 < capacity; ++text) out[length++] = *text;
}

void put_number(char* out, std::size_t capacity, std::size_t& length, long long value) {
  char digits[24];
  int count = 0;
  unsigned long long rest = value < 0 ? 0ULL : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 && count < 23);
  while (count > 0 && length + 1 < capacity) out[length++] = digits[--count];
}

void on_fatal_signal(int signal) {
  const int slot = armed_path.load();
  if (slot >= 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char record[128];
    std::size_t length = 0;
    put(record, sizeof(record), length, "{\"atUnixMs\":");
    put_number(record, sizeof(record), length, static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
    put(record, sizeof(record), length, ",\"code\":\"");
    put(record, sizeof(record), length, signal_name(signal));
    put(record, sizeof(record), length, "\"}");
    const int fd = ::open(record_paths[slot], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      std::size_t written = 0;
      while (written < length) {
        const ssize_t n = ::write(fd, record + written, length - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  // The handler was reset to the default when it ran: the signal now ends the process.
  ::raise(signal);
}

}  // namespace

void install_fatal_signal_record() {
  if (installed.exchange(true)) return;
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void arm_fatal_signal_record(std::string_view path) {
  if (path.empty() || path.size() >= kPathCapacity - 1) return;
  const int slot = armed_path.load() == 0 ? 1 : 0;
  std::memcpy(record_paths[slot], path.data(), path.size());
  record_paths[slot][path.size()] = '\0';
  armed_path.store(slot);
}

}  // namespace quillory::platform
