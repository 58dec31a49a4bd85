#pragma once
// Message boxes and file choosers of the desktop. They wait for the user's answer; from a
// worker thread the dialog is shown on the main thread and the caller waits for it. Without a
// display a message box is written to standard error instead, and a chooser fails.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::framework {

enum class MessageLevel { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };
enum class MessageAnswer { ok, cancel, yes, no };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::info;
  MessageButtons buttons = MessageButtons::ok;
  std::optional<std::string> parent_label;  // a window of `app` to stay above
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;  // a folder to start in
  std::optional<std::string> default_name;  // save chooser: the proposed file name
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> parent_label;
};

// Without `app` the caller must be the thread that uses GTK (start-up, before the application
// exists). With no display the box goes to standard error ("dialog:<title>:<message>") and the
// answer is ok for an OK-only box, cancel or no otherwise.
MessageAnswer show_message_dialog(const MessageDialogOptions& options, const AppHandle* app = nullptr);

// The chosen paths, or nullopt when the user cancelled. "dialog_unavailable" without a display.
common::Result<std::optional<std::vector<std::string>>> pick_paths(const FileDialogOptions& options,
                                                                   const AppHandle* app = nullptr);
common::Result<std::optional<std::string>> pick_save_path(const FileDialogOptions& options,
                                                          const AppHandle* app = nullptr);

}  // namespace quillory::framework
