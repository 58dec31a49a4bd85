#include "framework/dialogs.h"

#include <gtk/gtk.h>

#include <iostream>

#include "framework/detail/app_core.h"
#include "framework/detail/message_dialog.h"

namespace quillory::framework {

namespace {

bool display_ready() {
  // Only success is remembered: a display may appear later (a test starts its own server).
  static bool ready = false;
  if (!ready) ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

MessageAnswer no_display_answer(const MessageDialogOptions& options) {
  std::cerr << "dialog:" << options.title << ":" << options.message << "\n";
  switch (options.buttons) {
    case MessageButtons::ok:
      return MessageAnswer::ok;
    case MessageButtons::yes_no:
      return MessageAnswer::no;
    case MessageButtons::ok_cancel:
      break;
  }
  return MessageAnswer::cancel;
}

MessageAnswer run_message(detail::AppCore* core, const MessageDialogOptions& options) {
  if (!display_ready()) return no_display_answer(options);
  GtkButtonsType buttons = options.buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                           : options.buttons == MessageButtons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                        : GTK_BUTTONS_OK;
  GtkWidget* dialog = detail::new_message_dialog(detail::dialog_parent(core, options.parent_label), options.level,
                                                 buttons, options.title, options.message);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_OK:
      return MessageAnswer::ok;
    case GTK_RESPONSE_YES:
      return MessageAnswer::yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::no;
    default:
      break;
  }
  // Closed without a button.
  return options.buttons == MessageButtons::ok       ? MessageAnswer::ok
         : options.buttons == MessageButtons::yes_no ? MessageAnswer::no
                                                     : MessageAnswer::cancel;
}

GtkFileChooserNative* new_chooser(detail::AppCore* core, const FileDialogOptions& options, GtkFileChooserAction action) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.c_str(), detail::dialog_parent(core, options.parent_label), action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  if (options.default_path) gtk_file_chooser_set_current_folder(as_chooser, options.default_path->c_str());
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      std::string pattern = "*." + extension;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(as_chooser, gtk_filter);
  }
  return chooser;
}

common::Result<std::optional<std::vector<std::string>>> run_open(detail::AppCore* core, const FileDialogOptions& options) {
  if (!display_ready()) return common::fail("dialog_unavailable");
  GtkFileChooserNative* chooser = new_chooser(
      core, options, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  std::optional<std::vector<std::string>> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* item = files; item != nullptr; item = item->next) {
      chosen->emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(chooser);
  return chosen;
}

common::Result<std::optional<std::string>> run_save(detail::AppCore* core, const FileDialogOptions& options) {
  if (!display_ready()) return common::fail("dialog_unavailable");
  GtkFileChooserNative* chooser = new_chooser(core, options, GTK_FILE_CHOOSER_ACTION_SAVE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (options.default_name) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.default_name->c_str());
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)); name != nullptr) {
      chosen = name;
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

// Runs `fn` where GTK may be used: here without an application or on its main thread, else
// on the main thread while this thread waits.
template <class T, class Fn>
common::Result<T> on_gtk_thread(const AppHandle* app, Fn fn) {
  if (app == nullptr) return fn(nullptr);
  auto core = detail::core_of(*app);
  if (core->on_main_thread()) return fn(core.get());
  detail::AppCore* raw = core.get();
  return core->call_on_main<T>([raw, fn]() { return fn(raw); });
}

}  // namespace

namespace detail {

GtkWindow* dialog_parent(AppCore* core, const std::optional<std::string>& label) {
  if (core == nullptr || !label) return nullptr;
  ViewState* state = core->find_view(*label);
  return state != nullptr ? GTK_WINDOW(state->window) : nullptr;
}

GtkWidget* new_message_dialog(GtkWindow* parent, MessageLevel level, GtkButtonsType buttons,
                              const std::string& title, const std::string& message) {
  const GtkMessageType type = level == MessageLevel::error     ? GTK_MESSAGE_ERROR
                              : level == MessageLevel::warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

}  // namespace detail

MessageAnswer show_message_dialog(const MessageDialogOptions& options, const AppHandle* app) {
  auto answer = on_gtk_thread<MessageAnswer>(
      app, [&options](detail::AppCore* core) -> common::Result<MessageAnswer> { return run_message(core, options); });
  return answer ? *answer : no_display_answer(options);
}

common::Result<std::optional<std::vector<std::string>>> pick_paths(const FileDialogOptions& options, const AppHandle* app) {
  auto picked = on_gtk_thread<std::optional<std::vector<std::string>>>(
      app, [&options](detail::AppCore* core) { return run_open(core, options); });
  return picked;
}

common::Result<std::optional<std::string>> pick_save_path(const FileDialogOptions& options, const AppHandle* app) {
  return on_gtk_thread<std::optional<std::string>>(app,
                                                   [&options](detail::AppCore* core) { return run_save(core, options); });
}

}  // namespace quillory::framework
