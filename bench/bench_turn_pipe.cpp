// A lease call over the turn pipe (connect, handshake, signed request, peer check, frame check,
// keyed code, replay guard, admission and path claim, handler, signed answer, flush, the
// client's check of the answer) against the same bytes as a bare AF_UNIX request and reply: a
// server thread that reads up to the newline and writes the answer back, nothing else. Prints
// min / median / max of the ratio over interleaved rounds; the goal is a median of at most 3.0.
// The folder under test is the first argument (else $QUILLORY_BENCH_DIR).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "path_policy/project_root.h"
#include "stage_host/stage_capability_authority.h"
#include "turn_pipe_client.h"

namespace {

namespace fs = std::filesystem;
using namespace quillory;

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_until_close(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// One connection per call, as the pipe has: read the request to its newline, answer, close.
class BareServer {
 public:
  BareServer(std::string path, std::string answer) : path_(std::move(path)), answer_(std::move(answer)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    (void)::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    (void)::listen(listener_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stop_.load()) {
          if (fd >= 0) ::close(fd);
          return;
        }
        std::string request;
        char buffer[65536];
        while (request.find('\n') == std::string::npos) {
          const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        (void)send_all(fd, answer_);
        ::close(fd);
      }
    });
  }
  ~BareServer() {
    stop_.store(true);
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  std::string answer_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = bench::folder_under_test(argc, argv);
  const int rounds = bench::int_option(argc, argv, "rounds", 15);
  const int calls = bench::int_option(argc, argv, "calls", 200);
  const fs::path folder = bench::make_bench_folder(base, "quillory-bench-turn-pipe-");
  fs::create_directories(folder / "game");
  fs::create_directories(folder / "support");

  auto root = path_policy::open_project_root((folder / "game").string());
  if (!root) return 1;
  stage_host::StageCapabilityAuthorityInputs in{.game_root = std::move(*root)};
  in.app_support_folder = (folder / "support").string();
  in.chat_id = "bench-chat";
  in.expires_at = "2026-01-01T12:00:00+00:00";
  in.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  in.runtime_folder = (folder / "run").string();
  in.turn = stage_host::StageHostTurn{"bench-turn", "bench-op"};
  auto authority = stage_host::create_stage_capability_authority(std::move(in));
  if (!authority) {
    std::fprintf(stderr, "%s\n", authority.error().text().c_str());
    return 1;
  }
  std::string detail;
  const auto loaded = standins::load_turn_pipe_authority(authority->descriptor_path(), detail);
  if (!loaded) return 1;

  standins::TurnPipeClientRequest lease;
  lease.tool_name = "quillory_lease_file";
  lease.request_json = R"({"path":"res://scenes/main.tscn"})";
  std::uint64_t sequence = 0;
  const auto lease_call = [&] {
    lease.sequence = ++sequence;
    const auto result = standins::call_turn_pipe(*loaded, lease);
    if (result.outcome != standins::TurnPipeClientOutcome::answered) std::abort();
  };

  // The same bytes on the wire: a request frame of the lease's size and the answer it gets.
  std::string frame(1, '\x51');
  frame += std::string(420, 'r') + "\n";
  std::string answer;
  {
    lease_call();
    const auto result = standins::call_turn_pipe(*loaded, lease);
    answer = std::string(result.result_json.size() + 220, 'a') + "\n";
  }
  const std::string bare_path = (folder / "bare.sock").string();
  BareServer bare(bare_path, answer);
  const auto bare_call = [&] {
    const int fd = connect_to(bare_path);
    if (fd < 0 || !send_all(fd, frame)) std::abort();
    if (read_until_close(fd).size() != answer.size()) std::abort();
    ::close(fd);
  };

  std::printf("turn pipe lease call, %d calls per round, on %s\n", calls, bench::file_system_of(folder).c_str());
  bench::compare(
      "lease call / bare AF_UNIX request and reply", 3.0, rounds,
      [&] {
        for (int i = 0; i < calls; ++i) lease_call();
      },
      [&] {
        for (int i = 0; i < calls; ++i) bare_call();
      },
      calls, "call");
  (void)stage_host::cleanup_stage_capability_authority(*authority);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
