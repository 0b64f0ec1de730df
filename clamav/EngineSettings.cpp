/*
 * Builds EngineSettings from the store, one variable at a time, each with its own default. Ranges
 * are clamped and kilobyte values become bytes. The scan budget is derived from the extract limit.
 * ParseAction and DetectionAction turn the action strings into Action values, keyed by the
 * variable names that ActionVariable returns.
 */
#include "EngineSettings.h"

#include <algorithm>

namespace kx::engine {

Action ParseAction(const std::string& value) {
  // The match is exact and case-sensitive. Empty or unknown values fall back to Report.
  if (value == "Cure") return Action::Cure;
  if (value == "Delete") return Action::Delete;
  return Action::Report;
}

EngineSettings SettingsFromStore(const ConfHolder& store) {
  EngineSettings s;
  s.virus_base = store.GetList("VirusBase");
  s.scan_subdirectories = store.GetBool("ScanSubDirectories", true);
  s.follow_links = store.GetBool("FollowLinks", false);
  const std::string scan_files = store.GetValueS("ScanFiles");
  // An empty or unknown value means All.
  s.scan_files = scan_files == "ByType"     ? ScanFilesMode::ByType
                 : scan_files == "ByFormat" ? ScanFilesMode::ByFormat
                                            : ScanFilesMode::All;
  s.check_archives = store.GetBool("CheckArchives", true);
  s.check_email = store.GetBool("CheckEMailFiles", true);
  s.heuristics = store.GetBool("HeuristicAnalysis", true);
  // Deeper nesting than this is refused anyway by the engine's own recursion limit.
  s.max_archive_level = std::clamp<std::int32_t>(store.GetInt("MaxArchiveLevel", 8), 0, 64);
  // Sizes in the settings are in kilobytes.
  const std::int64_t extract_kb = store.GetInt("MaxFileSizeToExtract", 500000);
  // 500000 KB gives 512,000,000 bytes, which is under the cap. 3,000,000 KB would be
  // 3,072,000,000, so the cap applies. Zero or a negative value also means the cap.
  s.max_extract_bytes = extract_kb > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(extract_kb) * 1024,
                                                                  kEngineMaxFileSize)
                                       : kEngineMaxFileSize;
  // This must come after max_extract_bytes. 512,000,000 × 4 = 2,048,000,000 is taken as is, but
  // 50,000 KB gives 204,800,000, which is raised to 400 MiB (419,430,400).
  s.scan_budget_bytes = ScanBudget(s.max_extract_bytes);
  // A negative ratio becomes 0, meaning not checked.
  s.max_compression_ratio = std::max<std::int32_t>(store.GetInt("MaxCompressionRatio", 0), 0);
  const std::int64_t threshold_kb = store.GetInt("CompressionCheckThreshold", 0);
  // A non-positive value gives 0, so every member is checked.
  s.compression_check_bytes = threshold_kb > 0 ? static_cast<std::uint64_t>(threshold_kb) * 1024 : 0;
  // The value is clamped to the range of nice values, -20 to 19.
  s.nice_value = std::clamp<std::int32_t>(store.GetInt("ScanPriority", 0), -20, 19);
  s.enable_delete_archive = store.GetBool("EnableDeleteArchiveAction", false);
  // The names are the same ones ActionVariable returns, so DetectionAction finds each kind.
  for (const char* name : {"InfectedFiles", "SuspiciousFiles", "ActionAdware", "ActionDialers", "ActionJokes",
                           "ActionRiskware", "ActionHacktools"})
    s.detection_actions[name] = ParseAction(store.GetValueS(name));
  s.incurable = ParseAction(store.GetValueS("IncurableFiles"));
  s.infected_archive = ParseAction(store.GetValueS("ActionInfectedArchive"));
  s.infected_mail = ParseAction(store.GetValueS("ActionInfectedMail"));
  s.infected_container = ParseAction(store.GetValueS("ActionInfectedContainer"));
  s.log_file_name = store.GetValueS("LogFileName");
  s.limit_log = store.GetBool("LimitLog", true);
  const std::int64_t log_kb = store.GetInt("MaxLogSize", 512);
  // A non-positive size gives 0.
  s.max_log_bytes = log_kb > 0 ? static_cast<std::uint64_t>(log_kb) * 1024 : 0;
  s.syslog_facility = store.GetValueS("SyslogFacility");
  s.syslog_priority = store.GetValueS("SyslogPriority");
  s.temp_path = store.GetValueS("TempPath");
  s.confine = store.GetBool("ConfineScanner", true);
  s.quarantine = store.GetBool("Quarantine", true);
  s.quarantine_path = store.GetValueS("QuarantinePath");
  s.quarantine_run = std::max<std::int32_t>(store.GetInt("QuarantineRun", 0), 0);
  return s;
}

std::uint64_t ScanBudget(std::uint64_t max_extract_bytes) {
  // max_extract_bytes is at most kEngineMaxFileSize, so four times it cannot overflow.
  return std::max(kScanBudgetMembers * max_extract_bytes, kMinScanBudget);
}

Action DetectionAction(const EngineSettings& settings, const char* variable) {
  const auto found = settings.detection_actions.find(variable);
  // A variable that is missing here is treated like an unknown value and only reports.
  return found != settings.detection_actions.end() ? found->second : Action::Report;
}

}  // namespace kx::engine
