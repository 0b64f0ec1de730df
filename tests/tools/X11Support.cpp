#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace kxtest::x11 {

namespace {

Display* TheDisplay() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

Window FindByTitle(Display* display, Window parent, const std::string& title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    if (found == 0) found = FindByTitle(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Display* display = TheDisplay();
  if (display == nullptr) return 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    XSync(display, False);
    if (Window window = FindByTitle(display, DefaultRootWindow(display), title)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

bool RequestClose(unsigned long window) {
  Display* display = TheDisplay();
  if (display == nullptr) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  return sent;
}

bool Screenshot(const std::string& png_path) {
  const std::string command = "import -window root '" + png_path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace kxtest::x11
