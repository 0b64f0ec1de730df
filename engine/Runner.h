// A whole scanner run: the command line, the settings, the bases, the walk over
// the targets and the scanning threads, and the exit status.
#pragma once

#include "WorkFiles.h"

namespace kx::engine {

// Exit status: 0 nothing found, 1 something found, 2 an error (or a usage error),
// kExitInterrupted when a stop signal or the end of the reader of standard output
// cut the run short: then what was found or not says little about the targets.
inline constexpr int kExitInterrupted = 3;
int RunScanner(int argc, const char* const* argv);

}  // namespace kx::engine
