#include "framework/choice_dialog.h"

#include <gtk/gtk.h>

#include <iostream>

#include "framework/detail/app_core.h"
#include "framework/detail/message_dialog.h"

namespace quillory::framework {

namespace {

constexpr std::string_view kCopiedLabel = "Copied";

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

GtkWindow* parent_window(const AppHandle* app, const std::optional<std::string>& label) {
  if (app == nullptr || !label) return nullptr;
  std::shared_ptr<detail::AppCore> core = detail::core_of(*app);
  return detail::dialog_parent(core.get(), label);
}

}  // namespace

std::size_t show_choice_dialog(const ChoiceDialogOptions& options, const AppHandle* app) {
  const std::size_t last = options.buttons.empty() ? 0 : options.buttons.size() - 1;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << ("dialog:" + options.title + ":" + options.message + "\n");
    if (!options.copy_text.empty()) std::cerr << ("dialog_details:" + one_line(options.copy_text) + "\n");
    return last;
  }
  GtkWidget* dialog = detail::new_message_dialog(parent_window(app, options.parent_label), options.level,
                                                 GTK_BUTTONS_NONE, options.title, options.message);
  for (std::size_t index = 0; index < options.buttons.size(); ++index) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[index].c_str(), static_cast<gint>(index));
  }
  if (!options.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(last));

  std::size_t answer = last;
  for (;;) {
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response < 0 || static_cast<std::size_t>(response) >= options.buttons.size()) break;
    const auto pressed = static_cast<std::size_t>(response);
    if (options.copy_button && pressed == *options.copy_button) {
      // Offered while the box is open; handed to a clipboard manager, where one runs, so that it
      // outlives the program.
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, options.copy_text.c_str(), static_cast<gint>(options.copy_text.size()));
      gtk_clipboard_store(clipboard);
      if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)) {
        gtk_button_set_label(GTK_BUTTON(button), std::string(kCopiedLabel).c_str());
      }
      continue;
    }
    answer = pressed;
    break;
  }
  gtk_widget_destroy(dialog);
  return answer;
}

}  // namespace quillory::framework
