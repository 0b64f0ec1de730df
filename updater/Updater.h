// The updater program: reads the user's settings and update lists, fetches new
// signature databases with libfreshclam into the user's update directory, makes
// them visible in the bases directory and reports one line per step on its output.
#pragma once

#include <cstdio>
#include <string>

#include "ConfHolder.h"
#include "DownloadBounds.h"

namespace kx::updater {

// The lines of the run: each written whole to the output descriptor at once (the
// window reads them through a pipe as they come) and to the log, when there is one.
class StepOutput {
 public:
  StepOutput(int out_fd, std::FILE* log) : out_fd_(out_fd), log_(log) {}
  void Line(const std::string& text) const;
  bool Logging() const { return log_ != nullptr; }

 private:
  int out_fd_;
  std::FILE* log_;
};

// Exit statuses.
inline constexpr int kExitOk = 0;      // something new, or up to date
inline constexpr int kExitFailed = 1;  // an update failed, or nothing to update from
inline constexpr int kExitStopped = 3; // stopped by a signal

// One run with the settings of `conf` (the user's settings file already read). The
// log, when `out` has one, is the file UD_LogFileName names; the library writes to it
// as well.
int RunUpdate(const ConfHolder& conf, const StepOutput& out);

// Without a longest download of its own (UD_MaxDownloadTime 0), a transfer may take
// this many times UD_Timeout, the longest it may stall.
inline constexpr int kDownloadTimeFactor = 60;

// The bounds the settings give (UD_MaxDatabaseSize in MiB, UD_MaxDownloadTime in
// seconds); `timeout` is UD_Timeout.
DownloadBounds BoundsFromSettings(const ConfHolder& conf, int timeout);

// The "Update failed: ..." line that a signal leaves; written by the signal handler.
inline constexpr const char* kStoppedLine = "Update failed: stopped";

}  // namespace kx::updater
