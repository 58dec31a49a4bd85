#pragma once
// The pieces around a tester's running game: the loopback listener the engine's debugger
// connects to, the two watch threads with their channels, the slot of the running session and
// the one clip capture the process runs at a time. The thread bodies belong to their callers
// and are handed in. Every operation may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture/playtest_clips.h"
#include "common/channel.h"
#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::chat {

struct PlaytestDebuggerListener {
  platform::UniqueFd listener;
  std::uint16_t port = 0;
};

// A TCP listener on 127.0.0.1 with a port the system chose. "playtest_debugger_bind_failed:"
// with the system's text.
[[nodiscard]] common::Result<PlaytestDebuggerListener> bind_playtest_debugger_listener();

// A connection that arrives before the deadline, put back into blocking mode; none at the
// deadline or on an accept error. Time is read from platform::clock(); the listener is left
// non-blocking.
[[nodiscard]] std::optional<platform::UniqueFd> accept_with_deadline(const platform::UniqueFd& listener,
                                                                     std::uint64_t seconds, std::uint32_t nanoseconds);

// The process-wide count of running watch threads, for the exit handling's wait.
std::atomic<std::uint64_t>& running_playtest_watches();

struct PlaytestSession {
  std::string text;
  bool flag = false;
};

using PlaytestWatchSender = common::StreamSender<nlohmann::json>;
using PlaytestWatchReceiver = common::StreamReceiver<nlohmann::json>;
// The state the debugger and watch threads share.
using PlaytestSharedCell = std::shared_ptr<std::atomic<std::uint64_t>>;

// The two thread bodies and the thread starter (common::spawn_named unless a test replaces it).
struct PlaytestWatchBodies {
  std::function<void(platform::UniqueFd listener, PlaytestSharedCell cell, PlaytestSession session,
                     PlaytestWatchSender to_watch)>
      debugger_link;
  std::function<void(PlaytestSession session, nlohmann::json inputs, nlohmann::json settings, PlaytestSharedCell cell,
                     PlaytestWatchReceiver from_caller, PlaytestWatchReceiver from_debugger)>
      watch_loop;
  std::function<common::Result<std::thread>(std::string name, std::function<void()> body)> start_thread;
};

// Starts "playtest-debugger" (only with a listener) and "playtest-watch", both detached; gives
// the sending end of the channel to the watch. A thread that cannot start is dropped silently.
[[nodiscard]] PlaytestWatchSender start_playtest_watch_threads(const PlaytestSession& session, nlohmann::json inputs,
                                                               std::optional<platform::UniqueFd> debugger_listener,
                                                               nlohmann::json settings,
                                                               const PlaytestWatchBodies& bodies);

// The running tester session, replaced whole by each store.
template <class Record>
struct PlaytestSessionSlot {
  std::mutex mutex;
  std::optional<Record> record;
};

template <class Record>
void store_playtest_session_slot(PlaytestSessionSlot<Record>& slot, Record record) {
  std::optional<Record> old;
  {
    std::lock_guard guard(slot.mutex);
    old = std::exchange(slot.record, std::move(record));
  }
}

// Cancels any running capture, then starts "quillory-playtest-clips" with a new token.
void start_playtest_clip_capture(std::uint32_t process_id, const std::string& session_folder, std::uint8_t option_a,
                                 std::uint8_t option_b, std::uint8_t option_c);
// Sets and forgets the running capture's token; nothing when none runs.
void cancel_active_capture();
// The running capture's token, for status and tests.
[[nodiscard]] std::shared_ptr<capture::CaptureCancelToken> active_capture_token();

}  // namespace quillory::chat
