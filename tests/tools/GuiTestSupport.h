// Helpers for tests that drive the real main window in-process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "MainWindow.h"

namespace kxtest {

// Opens the display for the toolkit. A display that many tests share may turn a
// connection away for a moment; that is retried for a while before giving up.
bool InitToolkit();
// Starts the main window as the program does, with an empty command line.
StartUpResult StartMainWindow(KxGladeInit& window);
// Runs the main loop until `done` is true; false when `timeout` passed first.
bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Every row of the result tree as "NAME | STATUS", nested rows indented by two
// blanks per level, in tree order.
std::vector<std::string> ResultTreeRows();

}  // namespace kxtest
