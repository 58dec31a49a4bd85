// A child for the director's process tests. Its first argument picks how it behaves:
//   sleep        says "ready" and waits to be ended
//   ignore-term  ignores SIGTERM, says "ready" and waits
//   grandchild   starts a grandchild in its own process group, says "grandchild <pid>", waits
//   hold-stdout  starts a grandchild that keeps standard output open and waits, says "ready"
//                and exits at once, so the output never ends while the grandchild lives
//   print        writes each further argument as a line and exits

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void wait_forever() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (std::strcmp(mode, "sleep") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    wait_forever();
  }
  if (std::strcmp(mode, "ignore-term") == 0) {
    signal(SIGTERM, SIG_IGN);
    std::printf("ready\n");
    std::fflush(stdout);
    wait_forever();
  }
  if (std::strcmp(mode, "grandchild") == 0 || std::strcmp(mode, "hold-stdout") == 0) {
    const pid_t grandchild = fork();
    if (grandchild < 0) return 3;
    if (grandchild == 0) wait_forever();
    if (std::strcmp(mode, "grandchild") == 0) {
      std::printf("grandchild %d\n", static_cast<int>(grandchild));
      std::fflush(stdout);
      wait_forever();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return 0;
  }
  if (std::strcmp(mode, "print") == 0) {
    for (int index = 2; index < argc; ++index) std::printf("%s\n", argv[index]);
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
