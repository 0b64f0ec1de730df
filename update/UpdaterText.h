// The updater's own lines in the user's language. The updater writes them in
// English on its output and in its log, and they stay so there; the updater window
// and the status bar show the lines they know translated, with the names, numbers
// and the system's own words in them as written. Plain C++ on gettext: tests drive
// it without a display.
#pragma once

#include <string>
#include <string_view>

// `line` (as UpdaterOutput shows it) translated when it is one of the updater's
// known lines; any other line as it is.
std::string ShownUpdaterLine(std::string_view line);
