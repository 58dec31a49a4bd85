// The message box with the caller's own buttons, on a real display: the copy button puts the
// text on the clipboard and leaves the box open; another button closes it with its index.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "framework/choice_dialog.h"
#include "process_support.h"

namespace quillory::framework {
namespace {

GtkDialog* open_dialog() {
  GtkDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) found = GTK_DIALOG(item->data);
  }
  g_list_free(windows);
  return found;
}

struct Presses {
  std::string copied;
  std::string copy_label;
  int step = 0;
};

TEST(ChoiceDialog, CopyDetailsPutsTheTextOnTheClipboardAndTheBoxStaysUntilAnotherButton) {
  std::string why;
  if (!testing::private_display(&why)) GTEST_SKIP() << "no display for this test: " << why;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  ChoiceDialogOptions options;
  options.title = "Quillory could not start";
  options.message = "one of its startup steps failed";
  options.level = MessageLevel::error;
  options.buttons = {"Download latest version", "Copy details", "Close"};
  options.copy_button = 1;
  options.copy_text = "Quillory 3.7.8 on linux\nstep: support_folder";

  Presses presses;
  // Presses the buttons as a user would, once the box is on screen: copy, then close.
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* presses = static_cast<Presses*>(data);
        GtkDialog* dialog = open_dialog();
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        if (presses->step == 0) {
          gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 1)));
          presses->step = 1;
          return G_SOURCE_CONTINUE;
        }
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (text != nullptr) presses->copied = text;
        g_free(text);
        presses->copy_label = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 1)));
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 2)));
        return G_SOURCE_REMOVE;
      },
      &presses);
  EXPECT_EQ(show_choice_dialog(options), 2u);
  EXPECT_EQ(presses.copied, options.copy_text);
  EXPECT_EQ(presses.copy_label, "Copied");

  // The first button closes the box with its own index.
  g_timeout_add(
      100,
      [](gpointer) -> gboolean {
        GtkDialog* dialog = open_dialog();
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 0)));
        return G_SOURCE_REMOVE;
      },
      nullptr);
  EXPECT_EQ(show_choice_dialog(options), 0u);
}

}  // namespace
}  // namespace quillory::framework
