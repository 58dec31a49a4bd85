#include "account/foreground_owner.h"

namespace quillory::account {

ForegroundOwner foreground_window_owner(const framework::AppHandle& app) {
  for (const framework::Window& window : app.windows()) {
    auto focused = window.is_focused();
    if (focused && *focused) return ForegroundOwner::this_app;
  }
  return ForegroundOwner::other;
}

}  // namespace quillory::account
