#pragma once
// What the chat and director side does when the main window closes, gets the focus back or the
// application exits.

#include <string>
#include <vector>

#include "framework/app.h"

namespace quillory::director {

// On a close request of the main window: true holds the close while the chat moves to the
// engine editor's dock. This build connects no editor dock, so the close is never held.
bool move_chat_to_dock_on_close(const framework::AppHandle& app);

// When the main window gets the focus back: brings back a turn that finished while the window
// was away. This build keeps no away-window record, so there is never one to bring back.
void return_background_turn(const framework::AppHandle& app);

// At exit: records a background-turn event that is still pending. Nothing is ever pending in
// this build (see return_background_turn).
void flush_background_turn_event(const framework::AppHandle& app);

// Ends what the director started; each problem is "<step>:<detail>". This build starts no
// director turns, processes or exports of its own, so nothing is left to end.
std::vector<std::string> shutdown_director();

// The exit hook: the first call in the process runs shutdown_director and writes one line
// "app_exit_cleanup_unproven:<problem>" per problem; later calls do nothing.
void drain_director_at_exit();

}  // namespace quillory::director
