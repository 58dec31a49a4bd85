// A small X11 client for the window look-up tests: it maps one top-level window that names its
// own process id in _NET_WM_PID, as toolkits do, and waits to be killed. Test support only: it
// calls Xlib and the system directly.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 160, 90, 0, 0, 0);
  unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  for (;;) ::pause();
}
