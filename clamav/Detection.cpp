/*
 * Turns a signature name reported by the engine into a Finding and maps its kind to a phrase, a
 * settings variable and a severity. The ".UNOFFICIAL" suffix is cut first. A name under
 * "Heuristics.Limits.Exceeded." becomes a limit kind with its name cleared. Any other name is
 * split into lower-case dot components and classified by the first rule that matches, in a fixed
 * order. The three switch functions are plain tables over the same kinds.
 */
#include "Detection.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kx::engine {

namespace {

constexpr std::string_view kUnofficial = ".UNOFFICIAL";
constexpr std::string_view kLimits = "Heuristics.Limits.Exceeded.";

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The dot-separated components of a name, in lower case: "PUA.Win.Adware.X-1"
// gives pua, win, adware, x-1.
std::vector<std::string> Components(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test uses <= so that a trailing dot, or an empty name, still yields a final empty
  // component. "A." gives a and an empty part; "" gives one empty part.
  while (start <= name.size()) {
    const std::size_t dot = name.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
    parts.push_back(Lower(name.substr(start, end - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool HasComponent(const std::vector<std::string>& parts, std::initializer_list<std::string_view> wanted) {
  for (const std::string& part : parts)
    for (std::string_view word : wanted)
      if (part == word) return true;
  return false;
}

}  // namespace

std::string CleanSignatureName(std::string_view name) {
  // The comparison is strict, so a name that is nothing but ".UNOFFICIAL" is kept whole rather
  // than emptied.
  if (name.size() > kUnofficial.size() && name.substr(name.size() - kUnofficial.size()) == kUnofficial)
    name.remove_suffix(kUnofficial.size());
  return std::string(name);
}

Finding ClassifyDetection(std::string_view engine_name) {
  Finding finding;
  finding.name = CleanSignatureName(engine_name);
  const std::string_view name = finding.name;
  // This match is case-sensitive and runs on the cleaned name, unlike the component rules below.
  if (name.substr(0, kLimits.size()) == kLimits) {
    const std::string_view limit = name.substr(kLimits.size());
    // "Heuristics.Limits.Exceeded.MaxRecursion" gives NestingLimit and "...MaxScanTime" gives
    // TimeLimit. Any other tail, such as "MaxFileSize", gives SizeLimit.
    finding.kind = limit.substr(0, 12) == "MaxRecursion" ? FindingKind::NestingLimit
                   : limit.substr(0, 11) == "MaxScanTime" ? FindingKind::TimeLimit
                                                          : FindingKind::SizeLimit;
    finding.name.clear();
    return finding;
  }
  const std::vector<std::string> parts = Components(name);
  // The first rule that matches wins. "PUA.Win.Adware.X" is Adware rather than Riskware.
  // Components must match whole, so "Adwarex" matches nothing.
  if (!parts.empty() && parts[0] == "heuristics") {
    finding.kind = FindingKind::Suspicious;
  } else if (HasComponent(parts, {"adware"})) {
    finding.kind = FindingKind::Adware;
  } else if (HasComponent(parts, {"dialer"})) {
    finding.kind = FindingKind::Dialer;
  } else if (HasComponent(parts, {"joke", "hoax"})) {
    finding.kind = FindingKind::Joke;
  } else if (HasComponent(parts, {"hacktool", "hacktools"})) {
    finding.kind = FindingKind::Hacktool;
  } else if (!parts.empty() && (parts[0] == "pua" || HasComponent(parts, {"riskware"}))) {
    finding.kind = FindingKind::Riskware;
  } else {
    finding.kind = FindingKind::Infected;
  }
  return finding;
}

bool IsLimit(FindingKind kind) {
  return kind == FindingKind::NestingLimit || kind == FindingKind::SizeLimit || kind == FindingKind::TimeLimit;
}

Phrase DetectionPhrase(FindingKind kind) {
  switch (kind) {
    case FindingKind::Suspicious: return Phrase::ProbablyInfected;
    case FindingKind::Adware: return Phrase::Adware;
    case FindingKind::Dialer: return Phrase::Dialer;
    case FindingKind::Joke: return Phrase::Joke;
    case FindingKind::Riskware: return Phrase::Riskware;
    case FindingKind::Hacktool: return Phrase::Hacktool;
    // The default also covers Infected and the three limit kinds.
    default: return Phrase::Infected;
  }
}

const char* ActionVariable(FindingKind kind) {
  switch (kind) {
    case FindingKind::Suspicious: return "SuspiciousFiles";
    case FindingKind::Adware: return "ActionAdware";
    case FindingKind::Dialer: return "ActionDialers";
    case FindingKind::Joke: return "ActionJokes";
    case FindingKind::Riskware: return "ActionRiskware";
    case FindingKind::Hacktool: return "ActionHacktools";
    // These names are the keys that SettingsFromStore fills in detection_actions.
    default: return "InfectedFiles";
  }
}

int Severity(FindingKind kind) {
  switch (kind) {
    case FindingKind::Infected: return 5;
    case FindingKind::Hacktool:
    case FindingKind::Riskware:
    case FindingKind::Dialer: return 4;
    case FindingKind::Adware:
    case FindingKind::Joke: return 3;
    case FindingKind::Suspicious: return 2;
    // Limits rank below every detection.
    default: return 0;
  }
}

}  // namespace kx::engine
