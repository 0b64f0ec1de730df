// Starting the outside programs the window hands work to (a browser, a mail
// program), without a shell: every argument reaches the program as it is.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

using CommandLine = std::vector<std::string>;

// The first of `candidates` whose program is installed (an executable at its path,
// or found in PATH); empty when none is.
CommandLine FirstInstalled(const std::vector<CommandLine>& candidates);

// Starts the first installed candidate in the background; `ended` (when given) runs
// on the main loop with its exit status once it has ended. When none is installed
// the user is told which programs are missing, and false is returned.
bool LaunchFirstInstalled(const std::vector<CommandLine>& candidates,
                          std::function<void(int status)> ended = nullptr);
