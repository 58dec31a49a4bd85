#pragma once
// Test support: finding and closing the program's windows on an X display, as a user would.

#include <string>
#include <vector>

namespace quillory::lib::testing {

struct FoundWindow {
  unsigned long id = 0;
  int width = 0;
  int height = 0;
};

// Every window on `display` whose name is exactly `title`.
std::vector<FoundWindow> find_windows_titled(const std::string& display, const std::string& title);

// Asks the window to close (the window manager's WM_DELETE_WINDOW message).
bool ask_window_to_close(const std::string& display, unsigned long id);

// Closes the first window titled `title` (wider than `min_width`) once it is there; false when
// none shows within a minute.
bool close_window_when_shown(const std::string& display, const std::string& title, int min_width);

}  // namespace quillory::lib::testing
