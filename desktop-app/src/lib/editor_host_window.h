#pragma once
// The editor host and the preview commands as far as the main window needs them: bringing a
// web-view window to the front, and their say when the main window closes or the app exits.

#include <filesystem>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::lib {

// Shows the window's web view (a failure is written as "app_window_page_not_shown:<error>") and
// then the window; answers the window's error or success.
common::Result<void> bring_window_to_front(const framework::Window& window);

// On a close request of the main window: true holds the close while the engine editor saves its
// work first. This build hosts no engine editor, so there is never anything to save.
bool save_editor_before_close(const framework::AppHandle& app);

// At exit: finishes the records of motion-capture jobs still running. This build runs no
// motion-capture jobs, so there is nothing to finish.
void end_running_motion_jobs_at_exit(const std::filesystem::path& db_path);

}  // namespace quillory::lib
