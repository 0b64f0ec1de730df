// What a signature name from the engine means for the report: the kind of
// detection (and so its phrase and its action setting), or a scan limit that the
// engine reports in the same way as a detection.
#pragma once

#include <string>
#include <string_view>

#include "OutputLine.h"

namespace kx::engine {

enum class FindingKind {
  Infected,
  Suspicious,  // a heuristic detection
  Adware,
  Dialer,
  Joke,
  Riskware,
  Hacktool,
  NestingLimit,  // the engine refused to go deeper into nested containers
  SizeLimit,     // something was too large to extract or scan
  TimeLimit,     // the scan of the object took too long
};

struct Finding {
  FindingKind kind = FindingKind::Infected;
  std::string name;  // the signature name as reported (empty for limits)
};

// The signature name without the ".UNOFFICIAL" suffix the engine adds to names
// from bases other than its vendor's.
std::string CleanSignatureName(std::string_view name);

Finding ClassifyDetection(std::string_view engine_name);

bool IsLimit(FindingKind kind);
// The phrase of a detection kind (not of a limit).
Phrase DetectionPhrase(FindingKind kind);
// The settings variable holding the action for a detection kind.
const char* ActionVariable(FindingKind kind);
// Higher is graver; the gravest finding of an object is the one reported.
int Severity(FindingKind kind);

}  // namespace kx::engine
