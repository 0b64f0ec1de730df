#include "CommandLine.h"

#include <unordered_set>

namespace kx::app {

namespace {

// Joined as text, not resolved: a path that does not exist stays as the user wrote
// it, and its check reports the error.
std::string Absolute(const std::string& path, const std::string& working_dir) {
  if (path.empty() || path[0] == '/' || working_dir.empty()) return path;
  std::string joined = working_dir;
  if (joined.back() != '/') joined += '/';
  return joined + path;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& working_dir) {
  CommandLine result;
  // Each target once, found through a set: a search per argument froze the start
  // with a hundred thousand of them.
  std::unordered_set<std::string> listed;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help" || argument == "-h") {
        // The first option of ours or not decides what the program does.
        if (result.action == CommandLine::Run) result.action = CommandLine::Help;
      } else if (argument == "--version") {
        if (result.action == CommandLine::Run) result.action = CommandLine::Version;
      } else if (result.action == CommandLine::Run) {
        result.action = CommandLine::UsageError;
        result.bad_option = argument;
      }
      continue;
    }
    if (argument.empty()) continue;  // names no file, and the target list would show a blank row
    const std::string path = Absolute(argument, working_dir);
    if (listed.insert(path).second) result.paths.push_back(path);
  }
  return result;
}

}  // namespace kx::app
