#pragma once
// The picture on the desktop clipboard. GTK's clipboard belongs to the main thread: call this
// there only, with GTK initialised on an X11 display.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::platform {

// The bytes of the first clipboard target (PNG, JPEG, GIF or WebP, asked in that order) that
// `is_picture` accepts; none when no target gives such bytes, the clipboard is held by nobody
// or no display is open. Files copied in a file manager are not read.
[[nodiscard]] std::optional<std::string> read_clipboard_picture(
    const std::function<bool(std::string_view bytes)>& is_picture);

}  // namespace quillory::platform
