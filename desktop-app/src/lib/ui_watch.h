#pragma once
// The interface stall watch's thread "quillory-ui-watch": started once by the set-up steps, it
// runs the watch loop with heartbeats posted to the event-loop thread until the app starts
// exiting, has each stall recorded (log line, "last-ui-stall-v1.json" in the support folder,
// the "<identifier>-ui-stalled" flag), and on its way out clears the flag and the record.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "framework/app.h"
#include "runtime/ui_stall.h"

namespace quillory::lib {

// What the thread owns.
struct UiWatchContext {
  framework::AppHandle app;
  std::filesystem::path support_folder;
  std::optional<runtime::UiStallEvent> event;  // none when it could not be made
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(2);
  std::chrono::nanoseconds quiet_threshold = std::chrono::seconds(15);
  // Whether the watch goes on; by default, until the app starts exiting.
  std::function<bool()> keep_running;
};

// Posts `task` to the event-loop thread; a post the loop no longer takes is dropped.
void post_to_ui_thread(const framework::AppHandle& app, std::function<void()> task);

// The thread body: runs the watch to its end, then resets the flag and removes the record.
void ui_stall_watch_thread(UiWatchContext context);

// Makes the flag from the app's identifier ("ui_stall_flag_uncreated:<error>" logged on failure,
// the watch then runs without it) and starts the thread ("ui_watch_unstarted:<error>" logged).
void start_ui_stall_watch(const framework::AppHandle& app, const std::filesystem::path& support_folder);

}  // namespace quillory::lib
