// What the scan of one object found: the object and, for containers, every member
// the engine took out of it, nested as in the container. The report lines and the
// actions are worked out from this tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Detection.h"
#include "OutputLine.h"
#include "EngineSettings.h"

namespace kx::engine {

struct ScanNode {
  std::string path;  // as reported: a member's path is its container's path, "/" and its name
  std::string name;  // the last component, which names a compressed stream's content
  std::string type;  // the engine's name of the format ("CL_TYPE_ZIP"), empty when unknown
  std::vector<std::unique_ptr<ScanNode>> members;
  std::vector<Finding> findings;
  bool nesting_limit = false;  // members below this one were not scanned: too deep
  bool size_limit = false;     // something in it was too large to extract or scan
  bool time_limit = false;
  bool has_error = false;
  Phrase error = Phrase::ReadError;
  std::string error_text;  // follows the error phrase
};

// Formats whose members are shown under them even when none could be listed.
bool IsArchiveType(const std::string& type);
bool IsMailType(const std::string& type);
// "ZIP" for "CL_TYPE_ZIP", "TAR" for "CL_TYPE_POSIX_TAR", ...
std::string FormatName(const std::string& type);
// gzip, bzip2 and xz streams hold one unnamed file.
bool IsCompressedStream(const std::string& type);
// The name of a compressed stream's content: "a.tar" for "a.tar.gz", "a.tar" for
// "a.tgz", the name itself when it has no such suffix.
std::string StreamContentName(const std::string& stream_name);

// True when the node is reported as a container ("archive ...").
bool ShownAsArchive(const ScanNode& node, const EngineSettings& settings);
bool HasFindings(const ScanNode& node);  // in the node or any member
const Finding* GravestFinding(const ScanNode& node);  // of the node itself

// The lines of one object, depth-first in the order the engine met the members.
std::vector<std::string> ReportLines(const ScanNode& root, const EngineSettings& settings);

// What happens to an object with findings.
struct Disposal {
  bool incurable = false;  // report it "incurable"
  bool remove = false;     // delete it
};
Disposal DecideDisposal(const ScanNode& root, const EngineSettings& settings, bool cure_run);

}  // namespace kx::engine
