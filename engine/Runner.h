// A whole scanner run: the command line, the settings, the bases, the walk over
// the targets and the scanning threads, and the exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "WorkFiles.h"

namespace kx::engine {

// Exit status: 0 nothing found, 1 something found, 2 an error (or a usage error),
// kExitInterrupted when a stop signal or the end of the reader of standard output
// cut the run short: then what was found or not says little about the targets.
inline constexpr int kExitInterrupted = 3;
int RunScanner(int argc, const char* const* argv);

// The targets of a target list's text, one a line, decoded.
std::vector<std::string> ParseTargets(std::string_view text);

struct ResidentJob;
// What a run is told beside its command line: a line for its log (why the resident
// engine was not used), and that a stop came before it began.
struct RunNote {
  std::string log_line;
  bool stop_came = false;
};
// One run of a check or cure, in this process, with its own engine or, for a job of
// the resident engine, with the engine the job shares.
int RunScan(const CommandLine& command, ResidentJob* job, const RunNote& note);

}  // namespace kx::engine
