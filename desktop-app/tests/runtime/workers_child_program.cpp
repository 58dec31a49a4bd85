// A small child program for the tests of the child stream threads and the exit clean-up: it
// writes lines and bytes, reads slowly, closes its streams early and starts a grandchild, as
// the first argument asks. Test support only: it calls the system directly.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void write_text(int fd, const std::string& text) { write_all(fd, text.data(), text.size()); }

void write_bytes(int fd, size_t count) {
  std::vector<char> block(64 * 1024, 'x');
  while (count > 0) {
    const size_t now = count < block.size() ? count : block.size();
    write_all(fd, block.data(), now);
    count -= now;
  }
}

[[noreturn]] void sleep_until_killed() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  if (mode == "lines") {
    std::string out;
    for (size_t line = 1; line <= count; ++line) out += "line-" + std::to_string(line) + "\n";
    write_text(1, out);
    return 0;
  }
  if (mode == "mixed") {
    write_text(1, "first\r\nsecond\n\nlast-without-end");
    return 0;
  }
  if (mode == "progress") {
    write_text(1, "10%\r20%\r30%\ndone\n");
    return 0;
  }
  if (mode == "long-line") {
    write_text(1, "before\n");
    write_text(1, std::string(count, 'a') + "\nafter\n");
    return 0;
  }
  if (mode == "invalid-utf8") {
    write_text(1, "fine\n\xff\xfe\n");
    return 0;
  }
  if (mode == "bytes") {
    write_bytes(1, count);
    return 0;
  }
  if (mode == "bytes-err") {
    write_bytes(2, count);
    return 0;
  }
  if (mode == "slow-read") {
    // Reads in small pieces with a pause after each, then reports what it got.
    std::vector<char> buffer(16 * 1024);
    unsigned long long total = 0, sum = 0;
    for (;;) {
      const ssize_t got = ::read(0, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t index = 0; index < got; ++index) sum = sum * 31 + static_cast<unsigned char>(buffer[index]);
      total += static_cast<unsigned long long>(got);
      ::usleep(2000);
    }
    write_text(1, "got=" + std::to_string(total) + " sum=" + std::to_string(sum) + "\n");
    return 0;
  }
  if (mode == "close-input") {
    ::close(0);
    write_text(1, "closed\n");
    sleep_until_killed();
  }
  if (mode == "close-output") {
    write_text(1, "partial\n");
    ::close(1);
    sleep_until_killed();
  }
  if (mode == "signals") {
    struct sigaction pipe_action {};
    ::sigaction(SIGPIPE, nullptr, &pipe_action);
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    write_text(1, std::string("sigpipe=") + (pipe_action.sa_handler == SIG_IGN ? "ignored" : "default") +
                      " blocked=" + (::sigismember(&mask, SIGTERM) ? "term" : "none") +
                      " group=" + (::getpgrp() == ::getpid() ? "own" : "shared") + "\n");
    return 0;
  }
  if (mode == "family" || mode == "family-stubborn") {
    // A grandchild in the same process group; with "-stubborn" neither ends on SIGTERM.
    if (mode == "family-stubborn") ::signal(SIGTERM, SIG_IGN);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) return 4;
    if (grandchild == 0) sleep_until_killed();
    write_text(1, std::to_string(::getpid()) + " " + std::to_string(grandchild) + "\n");
    sleep_until_killed();
  }
  if (mode == "exit") return static_cast<int>(count);
  if (mode == "sleep") sleep_until_killed();
  return 2;
}
