#include "chat/playtest_session.h"

#include <limits>

#include "common/thread.h"
#include "native/bind_first_address.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"

namespace quillory::chat {
namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct ActiveCaptureSlot {
  std::mutex mutex;
  std::shared_ptr<capture::CaptureCancelToken> token;
};

ActiveCaptureSlot& active_capture_slot() {
  static ActiveCaptureSlot slot;
  return slot;
}

// Lowers the watch count once, when the watch's inputs are released: at the end of its thread,
// or when its thread never started.
struct WatchCountRelease {
  ~WatchCountRelease() { running_playtest_watches().fetch_sub(1); }
};

}  // namespace

common::Result<PlaytestDebuggerListener> bind_playtest_debugger_listener() {
  auto bound = native::bind_first_address("127.0.0.1", 0);
  if (!bound) return common::fail("playtest_debugger_bind_failed", bound.error().text());
  auto port = platform::tcp_local_port(bound->get());
  if (!port) return common::fail("playtest_debugger_bind_failed", port.error().text());
  return PlaytestDebuggerListener{.listener = std::move(*bound), .port = *port};
}

std::optional<platform::UniqueFd> accept_with_deadline(const platform::UniqueFd& listener, std::uint64_t seconds,
                                                       std::uint32_t nanoseconds) {
  if (!platform::set_socket_nonblocking(listener.get(), true)) return std::nullopt;
  auto& clock = platform::clock();
  const auto start = clock.now();
  const auto max_left = std::chrono::steady_clock::time_point::max() - start;
  const auto wanted = std::chrono::duration<double>(static_cast<double>(seconds) + nanoseconds / 1e9);
  const auto deadline = wanted >= max_left ? std::chrono::steady_clock::time_point::max()
                                           : start + std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  while (clock.now() < deadline) {
    auto accepted = platform::accept_tcp(listener.get());
    if (accepted) {
      (void)platform::set_socket_nonblocking(accepted->get(), false);
      return std::move(*accepted);
    }
    if (accepted.error().kind() != platform::ErrorClass::transient) return std::nullopt;
    clock.sleep_for(kAcceptRetry);
  }
  return std::nullopt;
}

std::atomic<std::uint64_t>& running_playtest_watches() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

PlaytestWatchSender start_playtest_watch_threads(const PlaytestSession& session, nlohmann::json inputs,
                                                 std::optional<platform::UniqueFd> debugger_listener,
                                                 nlohmann::json settings, const PlaytestWatchBodies& bodies) {
  auto [to_watch, from_caller] = common::make_stream_channel<nlohmann::json>(kUnbounded);
  auto [debugger_to_watch, from_debugger] = common::make_stream_channel<nlohmann::json>(kUnbounded);
  auto cell = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto start = bodies.start_thread ? bodies.start_thread : common::spawn_named;

  if (debugger_listener) {
    auto body = [link = bodies.debugger_link, listener = std::make_shared<platform::UniqueFd>(std::move(*debugger_listener)),
                 cell, session, sender = std::make_shared<PlaytestWatchSender>(std::move(debugger_to_watch))]() mutable {
      if (link) link(std::move(*listener), cell, session, std::move(*sender));
    };
    if (auto started = start("playtest-debugger", std::move(body))) started->detach();
  } else {
    debugger_to_watch.close();
  }

  running_playtest_watches().fetch_add(1);
  auto release = std::make_shared<WatchCountRelease>();
  auto body = [loop = bodies.watch_loop, session, inputs = std::move(inputs), settings = std::move(settings), cell,
               caller = std::make_shared<PlaytestWatchReceiver>(std::move(from_caller)),
               debugger = std::make_shared<PlaytestWatchReceiver>(std::move(from_debugger)), release]() mutable {
    if (loop) loop(session, std::move(inputs), std::move(settings), cell, std::move(*caller), std::move(*debugger));
  };
  auto started = start("playtest-watch", std::move(body));
  release.reset();
  if (started) started->detach();
  return std::move(to_watch);
}

void start_playtest_clip_capture(std::uint32_t process_id, const std::string& session_folder, std::uint8_t option_a,
                                 std::uint8_t option_b, std::uint8_t option_c) {
  cancel_active_capture();
  auto token = std::make_shared<capture::CaptureCancelToken>();
  std::shared_ptr<capture::CaptureCancelToken> previous;
  {
    auto& slot = active_capture_slot();
    std::lock_guard guard(slot.mutex);
    previous = std::exchange(slot.token, token);
  }
  auto started = common::spawn_named("quillory-playtest-clips", [process_id, session_folder, token, option_a, option_b,
                                                                  option_c] {
    capture::capture_playtest_clips(process_id, session_folder, token, option_a, option_b, option_c);
  });
  if (started) started->detach();
}

void cancel_active_capture() {
  std::shared_ptr<capture::CaptureCancelToken> token;
  {
    auto& slot = active_capture_slot();
    std::lock_guard guard(slot.mutex);
    token = std::move(slot.token);
    slot.token.reset();
  }
  if (token) token->set();
}

std::shared_ptr<capture::CaptureCancelToken> active_capture_token() {
  auto& slot = active_capture_slot();
  std::lock_guard guard(slot.mutex);
  return slot.token;
}

}  // namespace quillory::chat
