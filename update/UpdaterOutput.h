// What the updater's standard output says: the latest line to show, the last line
// (how the run ended) and the three values it reports when its work is done.
// Plain C++: tests and fuzzers drive it without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ConfHolder;

// The values the updater reports, each only when it printed a well-formed line.
struct UpdateValues {
  std::optional<std::string> engine_version;        // "Engine version: ..."
  std::optional<std::int32_t> total_virus_records;  // "Total virus records: N"
  std::optional<std::string> last_update;           // "Last update: YYYY-MM-DD HH:MM:SS"

  bool operator==(const UpdateValues& other) const {
    return engine_version == other.engine_version && total_virus_records == other.total_virus_records &&
           last_update == other.last_update;
  }
};

// Writes the values that are present into a store (EngineVersion, TotalVirusRecord,
// LastUpdate); those the updater did not report keep what the store had.
void ApplyUpdateValues(ConfHolder& store, const UpdateValues& values);

class UpdaterOutput {
 public:
  // A line is shown and kept with at most this many bytes (cut at a character).
  static constexpr std::size_t kMaxLine = 1000;

  // One line of output, without its newline. Returns the line as the window shows
  // it (trailing blanks and a carriage return dropped, control characters and bytes
  // that are not UTF-8 spelt out as "\xHH"); empty for a line that holds nothing
  // to show, which changes nothing.
  std::string Take(std::string_view line);

  // The last line that held something, as shown; empty when there was none.
  const std::string& LastLine() const { return last_line_; }
  const UpdateValues& Values() const { return values_; }

  // A line as the window shows it (see Take).
  static std::string Shown(std::string_view line);

 private:
  std::string last_line_;
  UpdateValues values_;
};
