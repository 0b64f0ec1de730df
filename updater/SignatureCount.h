// The number of signatures in the bases the VirusBase masks name, counted the way
// the scanner plans them (clamav/Bases), without loading them.
#pragma once

#include <string>

#include "ConfHolder.h"

namespace kx::updater {

// `work_dir` is a private directory for the links that name a ".vdb" base by its kind.
unsigned long CountSignatures(const StringList& masks, const std::string& work_dir);

}  // namespace kx::updater
