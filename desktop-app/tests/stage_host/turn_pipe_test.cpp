#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "stage_host/turn_pipe.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TurnPipe : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test_support::make_temp_folder("quillory-turn-pipe-"); }
  void TearDown() override { fs::remove_all(folder_); }

  std::string runtime() const { return (folder_ / "run").string(); }

  // A client connection that has sent `bytes`.
  static platform::UniqueFd send_to(const std::string& path, std::string_view bytes) {
    auto fd = platform::connect_local(path);
    EXPECT_TRUE(fd.has_value());
    if (!fd) return {};
    EXPECT_TRUE(platform::set_socket_timeouts(fd->get(), 5s, 5s).has_value());
    if (!bytes.empty()) {
      EXPECT_TRUE(platform::send_all_socket(fd->get(), std::as_bytes(std::span(bytes.data(), bytes.size()))));
    }
    return std::move(*fd);
  }

  // Everything the server sends until it closes.
  static std::string read_all(int fd) {
    std::string out;
    std::array<std::byte, 4096> chunk{};
    for (;;) {
      auto got = platform::receive_some_socket(fd, chunk);
      if (!got || *got == 0) return out;
      out.append(reinterpret_cast<const char*>(chunk.data()), *got);
    }
  }

  static std::string call(const std::string& path, std::string_view frame) {
    auto fd = send_to(path, std::string(1, static_cast<char>(kTurnHandshakeByte)) + std::string(frame));
    return read_all(fd.get());
  }

  fs::path folder_;
};

TEST_F(TurnPipe, NameIsPrivateAndRemovedOnlyWhileStillOurs) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener) << listener.error().text();
  struct stat facts{};
  ASSERT_EQ(::stat(runtime().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  const std::string name = fs::path(listener->socket_path).filename().string();
  const std::string prefix = "quillory.turn." + std::to_string(::getpid()) + ".";
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  const std::string nonce = name.substr(prefix.size());
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The name is taken: a second bind there is refused and leaves the first socket in place.
  auto second = bind_turn_pipe(listener->socket_path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code(), "windows_turn_pipe_create_failed");
  EXPECT_TRUE(fs::is_socket(listener->socket_path));

  // Something else put at the name since bind is left alone by the clean-up.
  fs::remove(listener->socket_path);
  std::ofstream(listener->socket_path) << "x";
  remove_turn_pipe_file(*listener);
  EXPECT_TRUE(fs::is_regular_file(listener->socket_path));
  fs::remove(listener->socket_path);

  auto again = bind_turn_pipe(listener->socket_path);
  ASSERT_TRUE(again);
  remove_turn_pipe_file(*again);
  EXPECT_FALSE(fs::exists(listener->socket_path));
}

TEST_F(TurnPipe, FrameLimitsAndShapes) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener);
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  auto server = TurnPipeServer::start(std::move(*listener), [&](const TurnPipeCall& call) {
    std::lock_guard lock(mutex);
    sizes.push_back(call.frame.size());
    return std::optional<std::string>("ok:" + std::to_string(call.frame.size()) + "\n");
  });
  ASSERT_TRUE(server);
  const std::string path = (*server)->socket_path();

  const std::string largest(kTurnFrameMaxBytes - 1, 'a');
  EXPECT_EQ(call(path, largest + "\n"), "ok:16777215\n");
  EXPECT_EQ(call(path, largest + "a\n"), "");  // oversize
  EXPECT_EQ(call(path, "\n"), "");
  EXPECT_EQ(call(path, "{}\n{}\n"), "");
  EXPECT_EQ(call(path, "{}\r\n"), "ok:3\n");  // a carriage return stays in the frame

  // A frame in pieces is put together.
  auto pieces = send_to(path, std::string(1, static_cast<char>(kTurnHandshakeByte)) + "{\"a\":");
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(platform::send_all_socket(pieces.get(), std::as_bytes(std::span("1}\n", 3))));
  EXPECT_EQ(read_all(pieces.get()), "ok:7\n");

  // A wrong first byte, and a client that says nothing, get no answer.
  EXPECT_EQ(read_all(send_to(path, "x{}\n").get()), "");
  const auto silent_from = std::chrono::steady_clock::now();
  auto silent = send_to(path, "");
  EXPECT_EQ(read_all(silent.get()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - silent_from, 2s);

  (*server)->stop();
  std::lock_guard lock(mutex);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16'777'215, 3, 7}));
}

TEST_F(TurnPipe, EightServedAtOnceTheNinthWaits) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener);
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int most = 0;
  bool release = false;
  auto server = TurnPipeServer::start(std::move(*listener), [&](const TurnPipeCall&) {
    std::unique_lock lock(mutex);
    ++inside;
    most = std::max(most, inside);
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    --inside;
    return std::optional<std::string>("done\n");
  });
  ASSERT_TRUE(server);
  std::vector<std::string> answers(9);
  std::vector<std::thread> clients;
  for (int i = 0; i < 9; ++i) {
    clients.emplace_back([&, i] { answers[i] = call((*server)->socket_path(), "{}\n"); });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return inside == 8; }));
  }
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(inside, 8);  // the ninth is not taken while eight are busy
    release = true;
  }
  changed.notify_all();
  for (auto& client : clients) client.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, "done\n");
  EXPECT_EQ(most, 8);
}

TEST_F(TurnPipe, StopLetsTheCallInFlightAnswerThenTakesNoMore) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener);
  std::atomic<bool> entered{false};
  std::atomic<bool> saw_stop{false};
  auto server = TurnPipeServer::start(std::move(*listener), [&](const TurnPipeCall& call) {
    entered = true;
    while (!call.stop.load()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
    return std::optional<std::string>("late\n");
  });
  ASSERT_TRUE(server);
  const std::string path = (*server)->socket_path();
  std::string answer;
  std::thread client([&] { answer = call(path, "{}\n"); });
  while (!entered) std::this_thread::sleep_for(1ms);
  (*server)->stop();
  client.join();
  EXPECT_TRUE(saw_stop);
  EXPECT_EQ(answer, "late\n");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(platform::connect_local(path));
}

TEST_F(TurnPipe, AnswerToAClientThatStopsReadingIsCutAtTheDeadline) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener);
  auto client = platform::connect_local(listener->socket_path);
  ASSERT_TRUE(client);
  auto served = platform::accept_local(listener->fd.get());
  ASSERT_TRUE(served);
  const TurnPipeTimings timings{100ms, 1s, 200ms};
  const std::string big(8 * 1024 * 1024, 'r');
  const auto from = std::chrono::steady_clock::now();
  auto written = write_turn_response(served->get(), big, timings);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), "windows_turn_write_failed");
  EXPECT_LT(std::chrono::steady_clock::now() - from, 2s);
  remove_turn_pipe_file(*listener);
}

TEST_F(TurnPipe, FrameNotFinishedInTimeIsDropped) {
  auto listener = create_turn_pipe(runtime());
  ASSERT_TRUE(listener);
  auto client = platform::connect_local(listener->socket_path);
  ASSERT_TRUE(client);
  auto served = platform::accept_local(listener->fd.get());
  ASSERT_TRUE(served);
  ASSERT_TRUE(platform::send_all_socket(client->get(), std::as_bytes(std::span("{\"a\"", 4))));
  auto frame = read_turn_frame(served->get(), TurnPipeTimings{100ms, 150ms, 1s});
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().code(), "windows_turn_read_timed_out");
  client->reset();
  auto closed = read_turn_frame(served->get(), TurnPipeTimings{100ms, 150ms, 1s});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "windows_turn_peer_closed");
  remove_turn_pipe_file(*listener);
}

TEST_F(TurnPipe, AnotherUserIsRefusedBeforeItsFrameIsHandled) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user (uid 65534)";
  // The listener sits outside an owner-only folder so that the other user can reach it at all.
  fs::permissions(folder_, fs::perms::all);
  auto listener = bind_turn_pipe((folder_ / "open.sock").string());
  ASSERT_TRUE(listener);
  fs::permissions(listener->socket_path, fs::perms::all);
  std::atomic<int> handled{0};
  auto server = TurnPipeServer::start(std::move(*listener), [&](const TurnPipeCall&) {
    ++handled;
    return std::optional<std::string>("answer\n");
  });
  ASSERT_TRUE(server);
  const std::string path = (*server)->socket_path();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto fd = platform::connect_local(path);
    if (!fd) ::_exit(4);
    (void)platform::set_socket_timeouts(fd->get(), 5s, 5s);
    const std::string frame = std::string(1, static_cast<char>(kTurnHandshakeByte)) + "{}\n";
    if (!platform::send_all_socket(fd->get(), std::as_bytes(std::span(frame.data(), frame.size())))) ::_exit(5);
    std::array<std::byte, 16> chunk{};
    auto got = platform::receive_some_socket(fd->get(), chunk);
    // Closed without an answer (a reset counts: the server never read the frame).
    ::_exit(!got || *got == 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(call(path, "{}\n"), "answer\n");
  (*server)->stop();
  EXPECT_EQ(handled.load(), 1);
}

}  // namespace
}  // namespace quillory::stage_host
