/*
 * Writes the label followed by the stamp, and reads it back; kx::StampText and kx::ParseStampText
 * handle the stamp's text.
 */
#include "IdentityLine.h"

namespace {

constexpr std::string_view kLabel = "Scanned file: ";

}  // namespace

std::string IdentityLine(const kx::FileStamp& stamp) { return std::string(kLabel) + kx::StampText(stamp); }

std::optional<kx::FileStamp> ParseIdentityLine(std::string_view line) {
  if (line.substr(0, kLabel.size()) != kLabel) return std::nullopt;
  return kx::ParseStampText(line.substr(kLabel.size()));
}
