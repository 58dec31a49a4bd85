#pragma once
// The play-focus watch: while a game plays, keeps ".quillory/play-focus.json" in its project
// saying whether the game's process owns the focused window, and confines the pointer to the
// game window's client area while that window holds the pointer capture.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/desktop_focus.h"

namespace quillory::path_policy {

inline constexpr std::string_view kPlayFocusPath = ".quillory/play-focus.json";

// Set once to end a watch; shared by the process-wide slot and the watch thread.
using PlayFocusStopToken = std::shared_ptr<std::atomic<bool>>;

// The body of the thread "quillory-play-focus": a pass every 16 ms until the token is set, the
// game's process has ended or names no process. The record is written at the first known
// focus and at every change; a write failure goes to standard error once as
// "play_focus_unwritten:" + detail. The pointer confinement is lifted before it returns.
void watch_play_focus(std::string_view project_path, std::uint32_t process_id, const PlayFocusStopToken& stop,
                      platform::FocusProbe& probe);

// Takes the current watch's token out of the slot and sets it; nothing when the slot is empty.
void stop_play_focus_watch();

// Ends the current watch and puts a fresh token into the slot; the copy for the new watch.
[[nodiscard]] PlayFocusStopToken replace_play_focus_token();

}  // namespace quillory::path_policy
