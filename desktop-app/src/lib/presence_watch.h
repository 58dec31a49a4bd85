#pragma once
// Arming the desktop presence watch when the user's game starts from the program (a chat
// preview, a play run or a playtest). The record and its state query live in
// runtime/desktop_presence.h; the watch thread's body in native/desktop_presence_watch.h.

#include <cstdint>

#include "framework/app.h"
#include "runtime/desktop_presence.h"

namespace quillory::lib {

struct AppState;

// Ends the armed watch (reason 5: a new watch follows, so no play end is recorded), flags the
// stage's current claim for every mode but 1, and arms a new watch from AppState with a thread
// "quillory-desktop-presence" following it. Without AppState it writes
// "desktop_presence_watch_unarmed:app_state_missing" and arms nothing; a thread that cannot start
// is written as "desktop_presence_watch_spawn_failed:<error>" and the watch stays armed.
void arm_desktop_presence_watch(const framework::AppHandle& app, std::uint8_t run_mode);

// The same from the state itself (null when it is not managed yet).
void arm_desktop_presence_watch_from(const AppState* state, std::uint8_t run_mode);

}  // namespace quillory::lib
