#pragma once
// A message box with the caller's own buttons, for the few places where OK and Cancel do not
// say what the user can do (the start-up failure: "Download latest version", "Copy details",
// "Close"). One button may put a text on the clipboard and leave the box open.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/dialogs.h"

namespace quillory::framework {

struct ChoiceDialogOptions {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::info;
  std::vector<std::string> buttons;         // in order; the last one closes
  std::optional<std::size_t> copy_button;   // puts `copy_text` on the clipboard, the box stays
  std::string copy_text;
  std::optional<std::string> parent_label;  // a window of `app` to stay above
};

// Shows the box on the calling thread, which must be the thread that uses GTK, and answers the
// index of the button that closed it (the last button when the box was closed otherwise).
// Without a display the box goes to standard error ("dialog:<title>:<message>", then
// "dialog_details:<copy text>" with line breaks written as "\n") and the answer is the last.
std::size_t show_choice_dialog(const ChoiceDialogOptions& options, const AppHandle* app = nullptr);

}  // namespace quillory::framework
