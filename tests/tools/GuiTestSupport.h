// Helpers for tests that drive the real main window in-process.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "MainWindow.h"

namespace kxtest {

// Opens the display for the toolkit. A display that many tests share may turn a
// connection away for a moment; that is retried for a while before giving up.
bool InitToolkit();
// Starts the main window as the program does, with an empty command line.
StartUpResult StartMainWindow(KxGladeInit& window);
// Runs the main loop until `done` is true; false when `timeout` passed first.
bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The text of the main window's status bar message; empty when it shows none.
std::string StatusBarText();
// Every row of the result tree as "NAME | STATUS", nested rows indented by two
// blanks per level, in tree order.
std::vector<std::string> ResultTreeRows();
// The top-level rows of the result tree, name to status; no name may stand on two.
std::map<std::string, std::string> TopLevelRows();

// The main window as the program starts it, for tests that drive it in-process:
// each test starts it afresh (StartUp sets every area of it up again).
// The open top-level window named `name` (its widget name); null when none is.
GtkWidget* TopLevelNamed(const char* name);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }

  // Starts the main window with an empty command line. Fixtures that prepare files
  // first override SetUp and call this once they are ready.
  void Start() { ASSERT_EQ(StartMainWindow(window_), StartUpResult::Ok); }
  // Back to an empty result view once no Delete is under way any more.
  static void Reset();
  // A widget of the main window by its name in the description; null if none.
  GtkWidget* Widget(const char* name) const;
  static std::string StatusBar() { return StatusBarText(); }
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return RunMainLoopUntil(done, timeout);
  }

  KxGladeInit window_;
};

// Plays the user at a file chooser once it is on screen: `act` returns false while
// the chooser is not ready yet, and is asked again later.
struct ChooserScript {
  explicit ChooserScript(std::function<bool(GtkWidget* dialog)> act) : act(std::move(act)) {}
  std::function<bool(GtkWidget* dialog)> act;
  bool done = false;
  int tries = 0;
};
// Attaches `script` to the main loop that a chooser spins.
guint StartChooserScript(ChooserScript* script);
// Runs `call` (which brings a chooser up and waits for it) with `script` playing the
// user at it.
template <typename Call>
auto WithChooserScript(ChooserScript& script, Call call) {
  const guint source = StartChooserScript(&script);
  auto result = call();
  if (!script.done) g_source_remove(source);
  EXPECT_TRUE(script.done) << "the chooser never came up";
  return result;
}
std::string ChooserFilename(GtkWidget* dialog);
// The chooser's own OK button, whatever response the description gives it.
void ClickOk(GtkWidget* dialog);
// Waits until the chooser shows `expected` as its file name, then presses OK
// (having chosen `choose` instead, when given).
std::function<bool(GtkWidget*)> ChooseAfterSeeing(const std::string& expected, const std::string& choose = "");
// Chooses `path` at once and presses OK.
std::function<bool(GtkWidget*)> Choose(const std::string& path);
bool PressCancel(GtkWidget* dialog);
// Closes the window as a window manager's close button does.
bool CloseWindow(GtkWidget* dialog);

}  // namespace kxtest
