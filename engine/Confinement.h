// The scanner's confinement: what the code that parses hostile content may still
// do once it runs. The engine's parsers read crafted files by design; should one of
// them be broken, the process it runs in can do no more than read.
#pragma once

#include <string>

namespace kx {

struct ConfinementOutcome {
  bool file_system = false;   // Landlock in force
  bool system_calls = false;  // seccomp filter in force
  std::string why_not;        // empty when both are in force; otherwise a sentence for the log
};

// Confines the calling process from now on, for every thread it starts afterwards:
// it may read whatever the user may read, write only below work_dir (and below
// memory_dir, the engine's directory in memory, when given) and through the
// descriptors it already holds, open no network connection, run no program, trace no
// process, gain no privilege (no_new_privs). Call it before the scanning threads start.
//
// The file system is confined with Landlock, with the rights of the newest ABI the
// kernel offers (older kernels confine less: no truncation rule before ABI 3, no
// network rule before ABI 4, no signal scope before ABI 6). The system calls are
// confined with a seccomp filter, which also covers what Landlock leaves open
// (changing modes and owners, sockets of every family, namespaces, io_uring).
// What cannot be put in force is left out and said in `why_not`; the process then
// runs on with whatever part is in force.
ConfinementOutcome ConfineScanning(const std::string& work_dir, const std::string& memory_dir = std::string());

// The Landlock ABI this kernel offers: 0 when it offers none.
int LandlockAbi();

}  // namespace kx
