// The program's own command line, `KorvexGUI_Unix [PATH...]`, read after the toolkit
// has taken its options (--display and the like). Plain C++.
#pragma once

#include <string>
#include <vector>

namespace kx::app {

struct CommandLine {
  enum Action {
    Run,         // open the window; `paths`, when any, are this start's targets
    Help,        // print the help text and exit 0
    Version,     // print the version and exit 0
    UsageError,  // `bad_option` is no option of ours: usage line, exit status 2
  };
  Action action = Run;
  // The paths in the order given, each once; relative ones made absolute against
  // the caller's working directory (the program itself works in its own).
  std::vector<std::string> paths;
  std::string bad_option;
};

// Reads the arguments after the program's name. "--" ends the options, so a file
// named "--help" or "-x" can be given after it; a lone "-" is a path.
// `working_dir` is the caller's working directory; empty leaves relative paths as
// they are.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& working_dir);

}  // namespace kx::app
