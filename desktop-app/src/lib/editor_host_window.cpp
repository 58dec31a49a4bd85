#include "lib/editor_host_window.h"

#include <iostream>

namespace quillory::lib {

common::Result<void> bring_window_to_front(const framework::Window& window) {
  if (auto shown = window.show_webview(); !shown) {
    std::cerr << ("app_window_page_not_shown:" + shown.error().text() + "\n");
  }
  return window.show();
}

bool save_editor_before_close(const framework::AppHandle&) { return false; }

void end_running_motion_jobs_at_exit(const std::filesystem::path&) {}

}  // namespace quillory::lib
