// What the settings file means for the engine and for a scan.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ConfHolder.h"

namespace kx::engine {

enum class Action { Report, Cure, Delete };
// The action names of the settings; anything else only reports.
Action ParseAction(const std::string& value);

enum class ScanFilesMode { All, ByType, ByFormat };

struct EngineSettings {
  StringList virus_base;
  bool scan_subdirectories = true;
  bool follow_links = false;
  ScanFilesMode scan_files = ScanFilesMode::All;
  bool check_archives = true;
  bool check_email = true;
  bool heuristics = true;
  int max_archive_level = 8;                 // nesting levels of members shown and scanned
  std::uint64_t max_extract_bytes = 0;       // 0: the engine's largest
  std::uint64_t scan_budget_bytes = 0;       // all that the scan of one object may take in
  int max_compression_ratio = 0;            // 0: not checked
  std::uint64_t compression_check_bytes = 0; // members below this size are not checked
  int nice_value = 0;
  bool enable_delete_archive = false;
  // The action of each detection kind, by the name of its settings variable
  // (InfectedFiles, SuspiciousFiles, ActionAdware, ...).
  std::map<std::string, Action> detection_actions;
  Action incurable = Action::Report;
  Action infected_archive = Action::Report;
  Action infected_mail = Action::Report;
  Action infected_container = Action::Report;
  std::string log_file_name;  // "syslog" for the system log, empty for none
  bool limit_log = true;
  std::uint64_t max_log_bytes = 0;
  std::string syslog_facility;
  std::string syslog_priority;
  std::string temp_path;
  // The scans run in a confined process (ConfineScanning), apart from the removal of
  // files and the log.
  bool confine = true;
  // Files that go (a cure's or a Delete action's) are moved into the quarantine in
  // `quarantine_path` instead of being deleted; `quarantine_run` is the check's
  // number in the quarantine's history (0: none).
  bool quarantine = false;
  std::string quarantine_path;
  std::int64_t quarantine_run = 0;
};

EngineSettings SettingsFromStore(const ConfHolder& store);
Action DetectionAction(const EngineSettings& settings, const char* variable);

// The largest file the engine can read in one piece.
inline constexpr std::uint64_t kEngineMaxFileSize = 2147483645ull;

// What the scan of one object may take in, all its members together: several
// members of the largest size, and never less than the engine's own default, so
// that a payload behind one or two large members is still reached.
inline constexpr std::uint64_t kScanBudgetMembers = 4;
inline constexpr std::uint64_t kMinScanBudget = 400ull << 20;
std::uint64_t ScanBudget(std::uint64_t max_extract_bytes);

}  // namespace kx::engine
