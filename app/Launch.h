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

// Starts the installed candidates one after the other until one ends successfully
// (exit status 0), in the background; then `worked` runs on the main loop. When none
// is installed, or every one fails, `failed` runs instead, with why, for the user:
// nothing is told here.
void LaunchUntilOneWorks(const std::vector<CommandLine>& candidates, std::function<void()> worked,
                         std::function<void(const std::string& why)> failed);
