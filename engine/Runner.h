// A whole scanner run: the command line, the settings, the bases, the walk over
// the targets and the scanning threads, and the exit status.
#pragma once

#include <string>
#include <sys/stat.h>

namespace kx::engine {

// Exit status: 0 nothing found, 1 something found, 2 an error (or a usage error).
int RunScanner(int argc, const char* const* argv);

// Deletes the file that was scanned under `path` (following a link to it), but only
// while it is still that file (same device and inode) and a regular file.
bool RemoveScannedFile(const std::string& path, const struct stat& scanned, int* error);

}  // namespace kx::engine
