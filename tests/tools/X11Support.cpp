/*
 * Drives windows on the test run's X display through one Xlib connection, opened on first use with
 * an error handler that ignores every X error. WaitForWindow polls by walking the whole window
 * tree depth-first for a viewable window with the given title whose process this test started.
 * RequestClose, KillClient and SendKey then act on the window id it returns. Screenshot does not
 * use Xlib; it goes through the shell to ImageMagick's import.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace kxtest::x11 {

namespace {

// Windows of other tests on the same display come and go while this one looks at
// them; an error about a window that has just gone is no reason to end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The handler is set before the connection opens. The static is initialised once, so a failed open
// stays null for the whole process and every helper then returns at once.
Display* TheDisplay() {
  static Display* display = [] {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(nullptr);
  }();
  return display;
}

// Whether the window belongs to a process this test started. Tests run side by side
// on one display; without this a test could pick, and close, another test's window.
bool StartedByThisTest(Display* display, Window window) {
  static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr || count == 0 || format != 32) {
    if (data) XFree(data);
    return true;  // a window that does not say whose it is
  }
  // Xlib returns format-32 property data as an array of long. When the process's stat file cannot
  // be read, the line is empty and the window is refused.
  const long pid = *reinterpret_cast<long*>(data);
  XFree(data);
  // The fourth field of /proc/<pid>/stat is the parent's pid.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::string::size_type close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  // Only a direct child of this process counts; a program started through another process would
  // not match.
  return parent == static_cast<long>(getpid());
}

Window FindByTitle(Display* display, Window parent, const std::string& title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  // A window that has disappeared in the meantime makes XQueryTree fail, and that branch yields 0.
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable && StartedByThisTest(display, children[i]))
        found = children[i];
      XFree(name);
    }
    // Descends into every child until a match is found, so client windows inside window-manager
    // frames are found too.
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
    // XSync makes the server finish earlier requests first. A zero timeout ends the loop before
    // any search.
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
  // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW is how a window manager asks a client to
  // close; true only means that the event was sent.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  return sent;
}

bool KillClient(unsigned long window) {
  Display* display = TheDisplay();
  if (display == nullptr) return false;
  // XSync waits until the server has handled the kill; the result is true whenever a display
  // exists.
  XKillClient(display, window);
  XSync(display, False);
  return true;
}

bool SendKey(unsigned long window, unsigned long keysym) {
  Display* display = TheDisplay();
  if (display == nullptr) return false;
  bool sent = true;
  for (int type : {KeyPress, KeyRelease}) {
    XEvent event = {};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    event.xkey.state = 0;
    // The send is evaluated before `sent`, so the release is still sent when the press failed. A
    // keysym with no keycode in the current map gives keycode 0.
    sent = XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0 && sent;
  }
  XFlush(display);
  return sent;
}

bool Screenshot(const std::string& png_path) {
  const std::string command = "import -window root '" + png_path + "' 2>/dev/null";
  // True only when the command exits with status 0; import's error output is discarded.
  return std::system(command.c_str()) == 0;
}

}  // namespace kxtest::x11
