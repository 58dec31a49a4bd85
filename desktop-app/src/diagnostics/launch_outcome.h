#pragma once
// How a launch of the program went, as product events: the first paint of the main window's page
// and the rows written when the program exits.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quillory::diagnostics {

// The engine runtime status word: "pending" before the warm-up stored a status, "ready" or
// "unavailable" after.
std::string_view engine_runtime_state_word();

// The interface reached its home screen (set once, never cleared).
void note_reached_home();

// Called each time the main window's page finished loading: the first call in the process
// records "desktop.window_first_paint" with "sinceStartMs"; later calls do nothing.
void record_launch_outcome(const std::filesystem::path& db_path);

// At exit: records "desktop.app_closed" ("secondsSinceOpen", "reachedHome", "pageLoaded",
// "godot") and, while the runtime status is still pending, "desktop.runtime_warm" with the
// reason "closed_during_warm", each on its own "quillory-exit-row" thread; waits for them at
// most `limit` in all.
void record_app_closed(const std::filesystem::path& db_path,
                       std::chrono::nanoseconds limit = std::chrono::seconds(2));

}  // namespace quillory::diagnostics
