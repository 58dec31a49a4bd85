#include "stage_host/turn_pipe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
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
constexpr std::chrono::microseconds kFlushSpin{200};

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
  // A client that is reading takes the answer within microseconds: for a short while the count
  // is looked at again after only yielding the processor (a sleep lasts at least the timer
  // slack, far longer than the wait), then the looks spread out to kFlushPass for a slow client.
  const auto spin_until = Clock::now() + kFlushSpin;
  std::chrono::microseconds pass{50};
  for (;;) {
    auto unread = platform::socket_unread_bytes(fd);
    if (!unread) return std::unexpected(system_failure("windows_turn_flush_failed", unread.error()));
    if (*unread == 0) return {};
    const auto now = Clock::now();
    if (now >= deadline) {
      return std::unexpected(system_failure("windows_turn_write_failed", platform::SystemError{ETIMEDOUT}));
    }
    if (now < spin_until) {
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
  std::condition_variable changed;  // the accept thread: a thread is wanted, or the server stops
  std::condition_variable turn;     // connection threads: the accepting turn is free, or a stop
  // Guarded by mutex: connections being served (at most kTurnPipeConnections), connection
  // threads, threads that are not serving, whether one of them is waiting on the socket, and
  // whether the accept thread should start another.
  int active = 0;
  int threads = 0;
  int free_threads = 0;
  bool accepting = false;
  bool thread_wanted = false;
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

// A connection thread. The free threads take turns waiting on the socket; the one that accepts
// a client hands the turn on and serves it itself, so a call never waits for another thread to
// wake. Threads stay for the next client (starting one costs more than a whole call) until the
// server stops.
void serve_connections(const std::shared_ptr<TurnPipeServer::State>& shared) {
  TurnPipeServer::State& state = *shared;
  for (;;) {
    {
      std::unique_lock lock(state.mutex);
      state.turn.wait(lock, [&] {
        return state.stop.load() || (!state.accepting && state.active < kTurnPipeConnections);
      });
      if (state.stop.load()) {
        --state.free_threads;
        --state.threads;
        return;
      }
      state.accepting = true;
    }
    std::optional<platform::UniqueFd> connection;
    auto ready = platform::wait_socket_readable(state.listener.fd.get(), kAcceptPass);
    if (ready && *ready && !state.stop.load()) {
      auto accepted = platform::accept_local(state.listener.fd.get());
      if (accepted) connection = std::move(*accepted);  // else the client left, or a passing shortage
    }
    bool wake_free_thread = false;
    bool start_thread = false;
    {
      std::lock_guard lock(state.mutex);
      state.accepting = false;
      if (connection) {
        ++state.active;
        --state.free_threads;
        // Someone must wait for the next client while this one is served.
        if (state.free_threads == 0 && state.threads < kTurnPipeConnections) state.thread_wanted = start_thread = true;
      }
      wake_free_thread = state.free_threads > (connection ? 0 : 1);
    }
    // Every wake-up here sits between the client's connect and its answer, so only a thread
    // that has something to do is woken.
    if (wake_free_thread) state.turn.notify_one();
    if (!connection) continue;
    if (start_thread) state.changed.notify_all();
    serve_connection(state, std::move(*connection));
    {
      std::lock_guard lock(state.mutex);
      --state.active;
      ++state.free_threads;
      wake_free_thread = !state.accepting;
    }
    if (wake_free_thread) state.turn.notify_one();
  }
}

// The accept thread: starts the connection threads as they are needed (one at first, never
// more than kTurnPipeConnections) and, once the server stops, joins them.
void accept_clients(const std::shared_ptr<TurnPipeServer::State>& shared) {
  TurnPipeServer::State& state = *shared;
  std::vector<std::thread> threads;
  std::unique_lock lock(state.mutex);
  state.thread_wanted = true;
  for (;;) {
    state.changed.wait(lock, [&] { return state.stop.load() || state.thread_wanted; });
    if (state.stop.load()) break;
    state.thread_wanted = false;
    ++state.threads;
    ++state.free_threads;
    lock.unlock();
    auto thread = common::spawn_named("quillory-stage-request", [shared] { serve_connections(shared); });
    lock.lock();
    if (thread) {
      threads.push_back(std::move(*thread));
    } else {
      --state.threads;
      --state.free_threads;
    }
  }
  lock.unlock();
  state.turn.notify_all();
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
    state_->turn.notify_all();
    if (state_->accept_thread.joinable()) state_->accept_thread.join();
    remove_turn_pipe_file(state_->listener);
    state_->listener.fd.reset();
  });
}

}  // namespace quillory::stage_host
