#pragma once
// The one watch that follows the user's game while it runs from the program (a chat preview, a
// play run or a playtest): a record in a process-wide slot, shared with the thread that
// observes the run. Code that must not act while a game runs asks desktop_presence_state.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "runtime/shell_waits.h"

namespace quillory::runtime {

// Run modes: 0 a chat preview (or a play run), 1 a play run, 2 a playtest.
inline constexpr std::uint8_t kPresenceModeChatPreview = 0;
inline constexpr std::uint8_t kPresenceModePlay = 1;
inline constexpr std::uint8_t kPresenceModePlaytest = 2;
// desktop_presence_state's answer when no watch is armed.
inline constexpr std::uint8_t kPresenceNotArmed = 3;
// The end reason of a watch replaced by the next one: no play end is recorded for it.
inline constexpr std::uint8_t kPresenceEndReplaced = 5;

// Indexes of DesktopPresenceWatch::flags.
inline constexpr std::size_t kPresenceFlagSeenLive = 0;
inline constexpr std::size_t kPresenceFlagEnded = 1;

struct DesktopPresenceWatch {
  std::filesystem::path db_path;
  std::filesystem::path resource_dir;
  std::filesystem::path support_dir;
  std::chrono::steady_clock::time_point armed_at;
  std::mutex keys_mutex;
  std::unordered_set<std::string> keys;
  std::atomic<std::int64_t> first_live_unix_ms{-1};  // all bits set: not yet seen live
  std::optional<std::string> note;
  std::chrono::system_clock::time_point armed_at_wall;
  std::uint8_t phase = 2;
  std::uint8_t run_mode = 0;
  std::array<std::atomic<std::uint8_t>, 4> flags{};
  std::atomic<std::uint8_t> end_reason{0};
  // Wakes the watch thread when the watch ends; set by the thread itself when it has stopped.
  SignalledFlag ended_signal;
  SignalledFlag thread_stopped;
};

// The armed watch's run mode, or 3 when none is armed.
std::uint8_t desktop_presence_state();

// Puts `watch` in the slot; answers what was there.
std::shared_ptr<DesktopPresenceWatch> replace_desktop_presence_watch(std::shared_ptr<DesktopPresenceWatch> watch);
// Takes the armed watch out of the slot, leaving it empty.
std::shared_ptr<DesktopPresenceWatch> take_desktop_presence_watch();
// A share of the armed watch, or null.
std::shared_ptr<DesktopPresenceWatch> current_desktop_presence_watch();
// Whether `watch` is the armed one.
bool is_armed_desktop_presence_watch(const DesktopPresenceWatch* watch);

}  // namespace quillory::runtime
