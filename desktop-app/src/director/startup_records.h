#pragma once
// Chat-side records of the program's start: the app opened, the first interface input with the
// start-up timing, and the sweep of what deleted chats left behind.

#include <filesystem>
#include <functional>

#include "framework/app.h"

namespace quillory::director {

// Records the product event "desktop.app_opened".
void record_app_opened(const std::filesystem::path& db_path);

// Records the first interface input after the start: once per process, hands the start-up
// timing (the phase list and the installer wait) to a new thread that records
// "desktop.startup_timing". Later calls do nothing.
void record_first_input(const framework::AppHandle& app, const std::filesystem::path& db_path);

// The sweep of what deleted chats left behind, or an empty function while this build has none
// (deleted chats keep no undo records yet).
std::function<void(const std::filesystem::path& db_path, const std::filesystem::path& support_folder)>
deleted_chat_leftover_sweep();

}  // namespace quillory::director
