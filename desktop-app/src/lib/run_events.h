#pragma once
// The one handler of the framework's run events: it decides whether the main window may close
// and whether the application may exit, follows whether the main window gave way to a game or
// editor the app runs, starts the re-creation of a destroyed main window, and runs the exit work
// in its fixed order. Everything here runs on the event-loop thread.
//
// Exit and close requests (and whether they were held), the main window's destruction and each
// exit step write one marker line to standard error ("app_exit_requested", "app_exit_held",
// "app_window_close_requested:main", "app_exit_step:<step>", ...), so the log tells how the
// program ended.

#include "framework/app.h"

namespace quillory::lib {

// Set once, when the exit event arrives; background loops stop on it.
bool app_exiting();

// The main window gave way to the game preview or engine editor that the app runs.
bool main_window_lost_to_own_child();
void set_main_window_lost_to_own_child(bool lost);

// The exit work, in order: app_exiting, the update prepared for quit, the pending
// background-turn event, the closed-app rows, motion-capture jobs, the sign-in child (5 s;
// "claude_code_sign_in_outlived_exit" when it outlived the wait), the hosted editor, the
// director, the prepared installer, and last the session record.
void run_exit_sequence(const framework::AppHandle& app);

// The run-event handler given to the framework.
void handle_run_event(const framework::AppHandle& app, framework::RunEvent& event);

}  // namespace quillory::lib
