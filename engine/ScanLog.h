// The scanner's log: every reported line, with the time of the start and end of
// the run and its statistics, either in a file (LogFileName, kept under MaxLogSize
// kilobytes when LimitLog is on) or in the system log (LogFileName "syslog",
// SyslogFacility, SyslogPriority).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "EngineSettings.h"

namespace kx::engine {

// Lines may come from any thread: a stop ends the run on a thread of its own.
class ScanLog {
 public:
  ScanLog() = default;
  ScanLog(const ScanLog&) = delete;
  ScanLog& operator=(const ScanLog&) = delete;
  ~ScanLog();

  // Starts logging as the settings say; a log file that cannot be opened is
  // reported on standard error and the run goes on without a log.
  void Open(const EngineSettings& settings);
  // Hands every line to `relay` instead (a confined run's log, which its parent
  // writes).
  void Relay(std::function<void(std::string_view)> relay);
  void Line(std::string_view line);
  // Each line of a text (lines ended by '\n'): in one piece when relayed.
  void Lines(std::string_view text);
  void Close();

  static int SyslogFacility(const std::string& name);  // LOG_DAEMON for unknown names
  static int SyslogPriority(const std::string& name);  // LOG_INFO for unknown names
  // The local time as the log's start and end lines give it.
  static std::string Now();

 private:
  void Append(std::string_view text);
  void CloseLocked();

  std::mutex mutex_;
  enum class Target { None, File, Syslog, Relay };
  std::function<void(std::string_view)> relay_;
  Target target_ = Target::None;
  std::string file_name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t limit_ = 0;  // 0: no limit
  int priority_ = 0;
};

}  // namespace kx::engine
