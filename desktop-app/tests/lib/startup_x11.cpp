#include "startup_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace quillory::lib::testing {

namespace {

// The program under test makes and destroys windows while a test walks the window tree, so a
// window can be gone between listing it and reading its name. Xlib's default handler would end
// the test process on that BadWindow; here such a window just counts as not found.
int ignore_vanished_window(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[256] = {};
  XGetErrorText(error->display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "test X error: %s (request %d)\n", text, error->request_code);
  return 0;
}

Display* open_display(const std::string& display_name) {
  static const bool handler_set = [] {
    XSetErrorHandler(ignore_vanished_window);
    return true;
  }();
  (void)handler_set;
  return XOpenDisplay(display_name.c_str());
}

void collect(Display* display, Window window, const std::string& title, std::vector<FoundWindow>& out) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    if (title == name) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) != 0) {
        out.push_back(FoundWindow{window, attributes.width, attributes.height});
      }
    }
    XFree(name);
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) collect(display, children[i], title, out);
  if (children != nullptr) XFree(children);
}

}  // namespace

std::vector<FoundWindow> find_windows_titled(const std::string& display_name, const std::string& title) {
  std::vector<FoundWindow> out;
  Display* display = open_display(display_name);
  if (display == nullptr) return out;
  collect(display, DefaultRootWindow(display), title, out);
  XCloseDisplay(display);
  return out;
}

bool ask_window_to_close(const std::string& display_name, unsigned long id) {
  Display* display = open_display(display_name);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, id, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

bool close_window_when_shown(const std::string& display, const std::string& title, int min_width) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    for (const FoundWindow& window : find_windows_titled(display, title)) {
      if (window.width > min_width) return ask_window_to_close(display, window.id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace quillory::lib::testing
