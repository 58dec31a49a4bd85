#pragma once
// Who owns the window the user is working in: this program, a game preview or engine editor
// that this program runs, or something else.

#include <cstdint>

#include "framework/app.h"

namespace quillory::account {

enum class ForegroundOwner : std::uint8_t { this_app = 0, own_child = 1, other = 2 };

// The owner of the current foreground window: this program when one of its windows has the
// focus. This build starts no game preview or engine editor of its own, so no window is ever
// theirs; anything else is another program's.
ForegroundOwner foreground_window_owner(const framework::AppHandle& app);

}  // namespace quillory::account
