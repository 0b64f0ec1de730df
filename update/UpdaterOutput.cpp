#include "UpdaterOutput.h"

#include <cctype>
#include <limits>

#include "ConfHolder.h"
#include "FileNames.h"

namespace {

constexpr std::string_view kEngineVersion = "Engine version: ";
constexpr std::string_view kTotalVirusRecords = "Total virus records: ";
constexpr std::string_view kLastUpdate = "Last update: ";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number that fits the store's integer; none for anything else (a sign,
// blanks, a number too large), so a garbled line never shows a wrong count.
std::optional<std::int32_t> RecordCount(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// "YYYY-MM-DD HH:MM:SS", digits where the pattern has them.
bool IsLocalTime(std::string_view text) {
  constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? !IsDigit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

void ApplyUpdateValues(ConfHolder& store, const UpdateValues& values) {
  if (values.engine_version) store.SetValueS("EngineVersion", *values.engine_version);
  if (values.total_virus_records) store.SetInt("TotalVirusRecord", *values.total_virus_records);
  if (values.last_update) store.SetValueS("LastUpdate", *values.last_update);
}

std::string UpdaterOutput::Shown(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  if (line.size() > kMaxLine) {
    std::size_t cut = kMaxLine;
    // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    line = line.substr(0, cut);
  }
  return kx::DisplayName(line);
}

std::string UpdaterOutput::Take(std::string_view line) {
  std::string shown = Shown(line);
  if (shown.empty()) return shown;
  last_line_ = shown;
  // Values are read from the shown form: a version text holding a control byte is
  // stored as the window would show it, escaped.
  std::string_view text(shown);
  if (StartsWith(text, kEngineVersion)) {
    const std::string_view value = text.substr(kEngineVersion.size());
    if (!value.empty()) values_.engine_version = std::string(value);
  } else if (StartsWith(text, kTotalVirusRecords)) {
    if (const auto count = RecordCount(text.substr(kTotalVirusRecords.size())))
      values_.total_virus_records = count;
  } else if (StartsWith(text, kLastUpdate)) {
    const std::string_view value = text.substr(kLastUpdate.size());
    if (IsLocalTime(value)) values_.last_update = std::string(value);
  }
  return shown;
}
