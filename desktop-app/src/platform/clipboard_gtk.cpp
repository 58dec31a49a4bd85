#include <gtk/gtk.h>

#include <array>
#include <string_view>

#include "platform/clipboard.h"

namespace quillory::platform {
namespace {

// The clipboard format names programs register, each with the MIME target X11 programs offer
// for it; a name already asked through its target is not asked again.
struct FormatName {
  std::string_view name;
  const char* target;
};
constexpr std::array<FormatName, 6> kFormats{{{"PNG", "image/png"},
                                              {"image/png", "image/png"},
                                              {"JFIF", "image/jpeg"},
                                              {"image/jpeg", "image/jpeg"},
                                              {"image/gif", "image/gif"},
                                              {"image/webp", "image/webp"}}};

}  // namespace

std::optional<std::string> read_clipboard_picture(const std::function<bool(std::string_view bytes)>& is_picture) {
  if (gdk_display_get_default() == nullptr) return std::nullopt;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::nullopt;
  const char* asked = nullptr;
  for (const auto& format : kFormats) {
    if (asked != nullptr && std::string_view(asked) == format.target) continue;
    asked = format.target;
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(format.target, FALSE));
    if (data == nullptr) continue;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::string copied;
    if (bytes != nullptr && length > 0) copied.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    gtk_selection_data_free(data);
    if (is_picture(copied)) return copied;
  }
  return std::nullopt;
}

}  // namespace quillory::platform
