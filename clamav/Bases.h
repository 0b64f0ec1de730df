// Which virus bases the VirusBase masks name, and how each is loaded.
//
// A base file named "*.vdb" holds engine signatures of one kind, and the kind is
// the extension in front of ".vdb": "eicar.ndb.vdb" is a body-signature (.ndb)
// base, "main.cvd.vdb" a signed vendor container. The engine tells the kind of a
// file by its name only, so such a base is loaded through a link named without
// ".vdb" in a private directory. Files whose own name already ends in one of the
// engine's extensions (".cvd", ".cld", ".ndb", ".hdb", ...) and directories of
// them load as they are, so the vendor's databases can be named directly.
#pragma once

#include <string>
#include <vector>

#include "ConfHolder.h"

namespace kx::engine {

struct BaseFile {
  std::string path;       // the file or directory as the mask found it
  std::string load_name;  // the name to load it under; empty to load `path` itself
};

struct BasePlan {
  std::vector<BaseFile> bases;
  std::vector<std::string> problems;  // one message per file that cannot be used
};

// True for the extensions the engine reads (without the dot, any case).
bool IsEngineBaseExtension(const std::string& extension);

// For a ".vdb" file name, the name that tells the engine its kind ("eicar.ndb" for
// "eicar.ndb.vdb"); for a name the engine reads as it is, that name; otherwise empty.
std::string EngineBaseName(const std::string& file_name);

// Expands the masks (shell wildcards) in order; a file matched twice is used once.
BasePlan PlanBases(const StringList& masks);

}  // namespace kx::engine
