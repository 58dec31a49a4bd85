#pragma once
// The pieces the message box and the choice box share: the window a box stands over and the
// modal GTK message dialog itself.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "framework/detail/app_core.h"
#include "framework/dialogs.h"

namespace quillory::framework::detail {

// The window of the view labelled `label`, for a box to stand over; none without a label, a
// program or such a view.
GtkWindow* dialog_parent(AppCore* core, const std::optional<std::string>& label);

// A modal message dialog over `parent` (none: over no window), kept above other windows, with
// the icon of `level` and the given standard buttons.
GtkWidget* new_message_dialog(GtkWindow* parent, MessageLevel level, GtkButtonsType buttons,
                              const std::string& title, const std::string& message);

}  // namespace quillory::framework::detail
