/*
 * Checks the scanner's fixed four-argument command line and extracts the mode and two file names.
 */
#include "Arguments.h"

#include <cstring>

namespace kx::engine {

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

const char* const kUsage = "usage: korvex -fl|-cu -@+TARGET_LIST_FILE -ini=SETTINGS_FILE";

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
  if (argc != 4) return std::nullopt;
  CommandLine line;
  if (std::strcmp(argv[1], "-cu") == 0) {
    line.cure = true;
  } else if (std::strcmp(argv[1], "-fl") != 0) {
    return std::nullopt;
  }
  // The index test rejects a bare "-@+"; the name is whatever follows the prefix, so "-@+list.txt"
  // gives "list.txt".
  if (!StartsWith(argv[2], "-@+") || argv[2][3] == '\0') return std::nullopt;
  if (!StartsWith(argv[3], "-ini=") || argv[3][5] == '\0') return std::nullopt;
  line.target_list = argv[2] + 3;
  line.settings_file = argv[3] + 5;
  return line;
}

}  // namespace kx::engine
