// The files of one scanner run: the temporary settings file and target list the
// scanner reads, the targets written into the list, and the run's kind switch. The
// list holds one target a line, written with the output's escape, so that a name
// holding a line break (or a backslash) reaches the scanner whole.
#pragma once

#include <chrono>
#include <deque>
#include <string>

struct RunFiles {
  std::string settings_file;
  std::string target_list_file;
  std::deque<std::string> targets;  // what the target list holds, in order
  std::string kind_switch;          // "-fl" for a check, "-cu" for a cure

  // Deletes both temporary files (when made) and forgets their names.
  void RemoveTempFiles();
};

// The files of the current (or the next) run.
RunFiles& CurrentRunFiles();

// Creates a new empty owner-only file from a template ending in "XXXXXX"; empty
// when that fails.
std::string CreateTempFile(const std::string& name_template);
// A check's targets: the checked rows of the target list, with a repeat that directly
// follows its twin dropped, written one per line and then an empty line.
void PrepareScanTargets();
// A cure's targets: the checked top-level rows of the result view, resolved.
void PrepareCureTargets();
// The same in portions, so that many rows never stall the window: Begin takes the
// names of the rows checked now; Continue resolves them until the deadline and
// returns true once all are resolved and written; Cancel drops what is left.
void BeginCureTargets();
bool ContinueCureTargets(std::chrono::steady_clock::time_point deadline);
void CancelCureTargets();
