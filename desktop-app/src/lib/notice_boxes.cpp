#include "lib/notice_boxes.h"

#include "framework/dialogs.h"

namespace quillory::lib {

std::string start_failed_note_text() {
  return "Quillory could not open its window.\n\nOpen Quillory again. If this keeps happening, restart your computer, "
         "then install Quillory again from " +
         std::string(kProductWebsite) + ". Your games are kept.";
}

void show_start_failed_note() {
  framework::MessageDialogOptions options;
  options.title = std::string(kStartFailedCaption);
  options.message = start_failed_note_text();
  options.level = framework::MessageLevel::error;
  options.buttons = framework::MessageButtons::ok;
  (void)framework::show_message_dialog(options);
}

}  // namespace quillory::lib
