// The scanner's command line.
#pragma once

#include <optional>
#include <string>

namespace kx::engine {

struct CommandLine {
  bool cure = false;         // "-cu"; "-fl" is a check
  std::string target_list;   // the file named by "-@+"
  std::string settings_file; // the file named by "-ini="
};

// Exactly: program name, "-fl" or "-cu", "-@+" joined with a file name, "-ini="
// joined with a file name. Anything else gives no value.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv);
extern const char* const kUsage;

}  // namespace kx::engine
