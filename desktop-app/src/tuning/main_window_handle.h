#pragma once
// The main window's native handle, kept for native code that has no application handle.

#include <cstdint>
#include <optional>

#include "framework/app.h"

namespace quillory::tuning {

// Looks up the window "main" and keeps its native id. No window: writes
// "app_window_handle_unread:app_window_missing"; an unreadable id:
// "app_window_handle_unread:<error>".
void remember_main_window_handle(const framework::AppHandle& app);

// The kept native id; nullopt before it was read.
std::optional<std::uint64_t> main_window_handle();

}  // namespace quillory::tuning
