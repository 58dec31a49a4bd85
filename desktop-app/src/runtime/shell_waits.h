#pragma once
// Bounded waits for something outside the process to answer: the editor session's completion
// signal and a flag under a lock. Each wait has a deadline read through platform::clock();
// none loops without one, and a missed deadline is a result, never an error.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillory::runtime {

// A flag under its own lock with a condition variable to announce it.
struct SignalledFlag {
  std::mutex mutex;
  std::condition_variable changed;
  bool flag = false;

  // Sets the flag and wakes every waiter.
  void set() {
    std::lock_guard guard(mutex);
    flag = true;
    changed.notify_all();
  }
};

// The editor session's holder: what the session serves, who holds it, and its completion
// state, shared by every party that waits on it.
struct EditorSessionHolder {
  std::string key;
  std::uint32_t holder_id = 0;
  std::shared_ptr<SignalledFlag> done = std::make_shared<SignalledFlag>();
};

// The slot the editor subsystem fills; empty when no session is held.
struct EditorSessionSlot {
  std::mutex mutex;
  std::optional<EditorSessionHolder> holder;
};

// True when the slot has no holder, or the holder's done flag is set within `limit`; false when
// the limit passed first. The slot's lock is let go before the wait, so the holder's owner can
// set the flag meanwhile.
bool wait_until_signalled(EditorSessionSlot& slot, std::chrono::nanoseconds limit);

// Replaces the holder's key when the holder has `holder_id` and exactly `old_key` and its
// session has not ended; true when replaced.
bool rekey_editor_session(EditorSessionSlot& slot, std::uint32_t holder_id, std::string_view old_key,
                          std::string_view new_key);

// Waits until `flag` is set or `deadline` passes; answers the lock (still held) and whether the
// deadline came first.
std::pair<std::unique_lock<std::mutex>, bool> wait_flag_until(SignalledFlag& flag,
                                                              std::chrono::steady_clock::time_point deadline);

}  // namespace quillory::runtime
