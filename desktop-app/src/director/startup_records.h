#pragma once
// Chat-side records of the program's start: the app opened, the first interface input with the
// start-up timing, and the sweep of what deleted chats left behind.

#include <filesystem>

#include "framework/app.h"

namespace quillory::director {

// Records the product event "desktop.app_opened".
void record_app_opened(const std::filesystem::path& db_path);

// Records the first interface input after the start: once per process, hands the start-up
// timing (the phase list and the installer wait) to a new thread that records
// "desktop.startup_timing". Later calls do nothing.
void record_first_input(const framework::AppHandle& app, const std::filesystem::path& db_path);

// Removes what deleted chats left behind. Deleted chats keep no undo records in this build, so
// the sweep is skipped: "deleted_chat_leftovers_sweep_skipped:no_undo_records".
void sweep_deleted_chat_leftovers(const std::filesystem::path& db_path, const std::filesystem::path& support_folder);

}  // namespace quillory::director
