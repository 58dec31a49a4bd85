#include "stage_host/turn_pipe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/digest.h"
#include "common/thread.h"
#include "platform/random.h"

namespace quillory::stage_host {
namespace {

using Clock = std::chrono::steady_clock;

common::ErrorText system_failure(std::string_view code, const platform::SystemError& error) {
  return common::ErrorText(code, error.text());
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0));
}

// Room for a connection or two waiting while all eight are busy.
constexpr int kListenBacklog = 16;
// How often the accept thread looks at the stop flag when no client comes.
constexpr std::chrono::milliseconds kAcceptPass{50};
// How often the flush looks whether the peer has read the answer.
constexpr std::chrono::milliseconds kFlushPass{2};

}  // namespace

std::string turn_pipe_name(std::int32_t pid, std::span<const std::uint8_t, 16> nonce) {
  return "quillory.turn." + std::to_string(pid) + "." + common::hex_lower(nonce);
}

common::Result<TurnPipeListener> bind_turn_pipe(const std::string& socket_path) {
  auto fd = platform::listen_local(socket_path, kListenBacklog);
  if (!fd) return std::unexpected(system_failure("windows_turn_pipe_create_failed", fd.error()));
  auto identity = platform::socket_file_identity(socket_path);
  if (!identity) {
    // Without its identity the file could never be removed safely; it is ours, made a moment ago.
    (void)platform::remove_socket_file(socket_path);
    return std::unexpected(system_failure("windows_turn_pipe_create_failed", identity.error()));
  }
  return TurnPipeListener{socket_path, std::move(*fd), *identity};
}

common::Result<TurnPipeListener> create_turn_pipe(const std::string& runtime_folder) {
  if (auto made = platform::ensure_private_folder(runtime_folder); !made) {
    return std::unexpected(system_failure("windows_turn_pipe_create_failed", made.error()));
  }
  std::array<std::uint8_t, 16> nonce{};
  if (!platform::fill_random(std::as_writable_bytes(std::span(nonce)))) {
    return std::unexpected(common::ErrorText("windows_turn_nonce_failed"));
  }
  return bind_turn_pipe(runtime_folder + "/" + turn_pipe_name(platform::current_process_id(), nonce));
}

void remove_turn_pipe_file(const TurnPipeListener& listener) {
  (void)platform::remove_socket_file_if(listener.socket_path, listener.identity);
}

common::Result<platform::PeerCredentials> check_turn_peer(int fd, const TurnPipeTimings& timings) {
  auto ready = platform::wait_socket_readable(fd, timings.handshake);
  if (!ready) return std::unexpected(system_failure("windows_turn_peer_handshake_query_failed", ready.error()));
  if (!*ready) return std::unexpected(common::ErrorText("windows_turn_peer_handshake_timed_out"));
  std::byte handshake{};
  auto got = platform::receive_some_socket(fd, std::span(&handshake, 1));
  if (!got) return std::unexpected(system_failure("windows_turn_peer_handshake_read_failed", got.error()));
  if (*got != 1 || handshake != kTurnHandshakeByte) {
    return std::unexpected(common::ErrorText("windows_turn_peer_handshake_invalid"));
  }
  auto peer = platform::peer_credentials(fd);
  if (!peer) return std::unexpected(system_failure("windows_turn_peer_token_open_failed", peer.error()));
  if (peer->uid != platform::current_process_uid()) {
    return std::unexpected(common::ErrorText("windows_turn_peer_sid_mismatch"));
  }
  return *peer;
}

common::Result<std::string> read_turn_frame(int fd, const TurnPipeTimings& timings) {
  const auto deadline = Clock::now() + timings.frame;
  std::string buffer;
  std::vector<std::byte> scratch(64 * 1024);
  for (;;) {
    auto ready = platform::wait_socket_readable(fd, left_until(deadline));
    if (!ready) return std::unexpected(system_failure("windows_turn_read_query_failed", ready.error()));
    if (!*ready) return std::unexpected(common::ErrorText("windows_turn_read_timed_out"));
    // One byte past the limit is enough to know the frame is too long.
    const std::size_t room = kTurnFrameMaxBytes + 1 - buffer.size();
    auto got = platform::receive_some_socket(fd, std::span(scratch).first(std::min(scratch.size(), room)));
    if (!got) {
      if (got.error().code == ECONNRESET) return std::unexpected(common::ErrorText("windows_turn_peer_closed"));
      return std::unexpected(system_failure("windows_turn_read_failed", got.error()));
    }
    if (*got == 0) return std::unexpected(common::ErrorText("windows_turn_peer_closed"));
    const std::size_t searched_from = buffer.size();
    buffer.append(reinterpret_cast<const char*>(scratch.data()), *got);
    if (buffer.size() > kTurnFrameMaxBytes) return std::unexpected(common::ErrorText("windows_turn_frame_oversize"));
    // Earlier bytes held no newline, so the search starts at the new ones.
    const std::size_t newline = buffer.find('\n', searched_from);
    if (newline == std::string::npos) continue;
    if (newline == 0 || newline + 1 != buffer.size()) {
      return std::unexpected(common::ErrorText("windows_turn_frame_multiple"));
    }
    buffer.pop_back();
    return buffer;
  }
}

common::Result<void> write_turn_response(int fd, std::string_view bytes, const TurnPipeTimings& timings) {
  const auto deadline = Clock::now() + timings.write;
  auto sent = platform::send_all_socket_until(fd, std::as_bytes(std::span(bytes.data(), bytes.size())), deadline);
  if (!sent) return std::unexpected(system_failure("windows_turn_write_failed", sent.error()));
  // A client that is reading takes the answer within microseconds: the first looks only yield
  // the processor (a sleep lasts at least the timer slack, tens of microseconds), later ones
  // sleep, spreading out to kFlushPass for a client that is slow.
  std::chrono::microseconds pass{20};
  int yields = 64;
  for (;;) {
    auto unread = platform::socket_unread_bytes(fd);
    if (!unread) return std::unexpected(system_failure("windows_turn_flush_failed", unread.error()));
    if (*unread == 0) return {};
    const auto now = Clock::now();
    if (now >= deadline) {
      return std::unexpected(system_failure("windows_turn_write_failed", platform::SystemError{ETIMEDOUT}));
    }
    if (yields > 0) {
      --yields;
      std::this_thread::yield();
      continue;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pass, deadline - now));
    pass = std::min<std::chrono::microseconds>(pass * 2, kFlushPass);
  }
}

struct TurnPipeServer::State {
  TurnPipeListener listener;
  TurnPipeHandler handler;
  TurnPipeTimings timings;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or the server stops
  std::condition_variable work;     // a connection waits for a thread, or the server stops
  // Guarded by mutex: connections accepted and not yet ended (at most kTurnPipeConnections),
  // those no thread has taken yet, and the threads waiting for one.
  int active = 0;
  std::deque<platform::UniqueFd> pending;
  int idle = 0;
  std::thread accept_thread;
  std::once_flag stopped;
};

namespace {

void serve_connection(TurnPipeServer::State& state, platform::UniqueFd connection) {
  auto peer = check_turn_peer(connection.get(), state.timings);
  if (!peer || state.stop.load()) return;
  auto frame = read_turn_frame(connection.get(), state.timings);
  if (!frame) return;
  const int fd = connection.get();
  std::optional<std::string> answer =
      state.handler(TurnPipeCall{std::move(*frame), *peer, state.stop, [&state, fd](std::string_view bytes) {
                                   return write_turn_response(fd, bytes, state.timings);
                                 }});
  if (answer) (void)write_turn_response(connection.get(), *answer, state.timings);
}

// A connection thread: serves accepted connections one after another and stays for the next
// (starting a thread costs more than a whole call), until the server stops and none is left.
void serve_connections(const std::shared_ptr<TurnPipeServer::State>& shared) {
  TurnPipeServer::State& state = *shared;
  for (;;) {
    platform::UniqueFd connection;
    {
      std::unique_lock lock(state.mutex);
      ++state.idle;
      state.work.wait(lock, [&] { return !state.pending.empty() || state.stop.load(); });
      --state.idle;
      if (state.pending.empty()) return;
      connection = std::move(state.pending.front());
      state.pending.pop_front();
    }
    serve_connection(state, std::move(connection));
    {
      std::lock_guard lock(state.mutex);
      --state.active;
    }
    state.changed.notify_all();
  }
}

void accept_clients(const std::shared_ptr<TurnPipeServer::State>& shared) {
  TurnPipeServer::State& state = *shared;
  std::vector<std::thread> threads;
  while (!state.stop.load()) {
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return state.stop.load() || state.active < kTurnPipeConnections; });
    }
    if (state.stop.load()) break;
    auto ready = platform::wait_socket_readable(state.listener.fd.get(), kAcceptPass);
    if (!ready || !*ready || state.stop.load()) continue;
    auto connection = platform::accept_local(state.listener.fd.get());
    if (!connection) continue;  // the client left before it was taken, or a passing shortage
    bool needs_thread = false;
    {
      std::lock_guard lock(state.mutex);
      ++state.active;
      state.pending.push_back(std::move(*connection));
      needs_thread = static_cast<int>(state.pending.size()) > state.idle;
    }
    if (!needs_thread) {
      state.work.notify_one();
      continue;
    }
    auto thread = common::spawn_named("quillory-stage-request", [shared] { serve_connections(shared); });
    if (thread) {
      threads.push_back(std::move(*thread));
      continue;
    }
    // No thread for it: the connection is dropped unanswered, as a failed accept would be.
    std::lock_guard lock(state.mutex);
    if (!state.pending.empty()) {
      state.pending.pop_back();
      --state.active;
    }
  }
  state.work.notify_all();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TurnPipeServer::TurnPipeServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

common::Result<std::unique_ptr<TurnPipeServer>> TurnPipeServer::start(TurnPipeListener listener,
                                                                      TurnPipeHandler handler,
                                                                      TurnPipeTimings timings) {
  auto state = std::make_shared<State>();
  state->listener = std::move(listener);
  state->handler = std::move(handler);
  state->timings = timings;
  // The accept loop runs on an unnamed thread; only the connection threads carry a name.
  auto accept = common::spawn_named("", [state] { accept_clients(state); });
  if (!accept) {
    remove_turn_pipe_file(state->listener);
    return std::unexpected(accept.error());
  }
  state->accept_thread = std::move(*accept);
  return std::unique_ptr<TurnPipeServer>(new TurnPipeServer(std::move(state)));
}

TurnPipeServer::~TurnPipeServer() { stop(); }

const std::string& TurnPipeServer::socket_path() const { return state_->listener.socket_path; }

void TurnPipeServer::stop() {
  std::call_once(state_->stopped, [this] {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop.store(true);
    }
    state_->changed.notify_all();
    state_->work.notify_all();
    if (state_->accept_thread.joinable()) state_->accept_thread.join();
    remove_turn_pipe_file(state_->listener);
    state_->listener.fd.reset();
  });
}

}  // namespace quillory::stage_host
