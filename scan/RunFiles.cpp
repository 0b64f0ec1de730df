/*
 * Prepares the temporary files and target list of a scanner run, all held in the one RunFiles that
 * CurrentRunFiles returns. A check is prepared at once from the target view. A cure is prepared in
 * portions from the result rows checked now, through a heap-held CurePreparation that Begin
 * creates, Continue works through and Cancel frees. kind_switch is set only after at least one
 * target has been written.
 */
#include "RunFiles.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "GuiHelpers.h"
#include "OutputText.h"
#include "RealPath.h"
#include "ResultStore.h"
#include "ResultView.h"
#include "SystemPaths.h"
#include "TargetList.h"

namespace {

const char* const kSettingsTemplate = "/tmp/korvex_conf.XXXXXX";
const char* const kTargetsTemplate = "/tmp/korvex_scanner.XXXXXX";

// Both temporary files are made anew for every run, also one that then finds
// nothing to scan: they go away with the run's end either way.
void MakeTempFiles(RunFiles& files) {
  // CreateTempFile returns an empty name on failure, and RemoveTempFiles skips empty names.
  files.settings_file = CreateTempFile(kSettingsTemplate);
  files.target_list_file = CreateTempFile(kTargetsTemplate);
}

}  // namespace

void RunFiles::RemoveTempFiles() {
  if (!target_list_file.empty()) {
    unlink(target_list_file.c_str());
    // Clearing the name makes a second call a no-op.
    target_list_file.clear();
  }
  if (!settings_file.empty()) {
    unlink(settings_file.c_str());
    settings_file.clear();
  }
}

RunFiles& CurrentRunFiles() {
  static RunFiles files;
  return files;
}

std::string CreateTempFile(const std::string& name_template) {
  // mkstemp rewrites the trailing Xs in place, so it needs a writable, terminated copy of the
  // template. The descriptor is closed at once, so the file stays empty and only its name is kept.
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  close(fd);
  return name.data();
}

void PrepareScanTargets() {
  RunFiles& files = CurrentRunFiles();
  MakeTempFiles(files);
  std::deque<std::string> targets;
  GtkTreeView2FileList(GetFileView(), targets);
  // With no targets, both temporary files still exist, but the list is left empty and kind_switch
  // is not set.
  if (targets.empty()) return;
  std::ofstream list(files.target_list_file, std::ios::trunc);
  const std::string* previous = nullptr;
  for (const std::string& target : targets) {
    // Only an adjacent repeat is dropped: "a, a, b" gives "a, b", while "a, b, a" keeps all three.
    if (previous != nullptr && *previous == target) continue;
    previous = &target;
    list << EncodeOutputText(target) << '\n';
    // The list holds the escaped text, and targets keeps the plain name.
    files.targets.push_back(target);
  }
  list << '\n';
  list.flush();
  files.kind_switch = "-fl";
}

namespace {

// The cure being prepared: the names of the rows checked when it was asked for, how
// many of them are resolved, and the list written so far.
struct CurePreparation {
  std::vector<std::string> names;
  std::size_t next = 0;
  std::ofstream list;
};
CurePreparation* cure_preparation = nullptr;

}  // namespace

void BeginCureTargets() {
  CancelCureTargets();
  RunFiles& files = CurrentRunFiles();
  MakeTempFiles(files);
  cure_preparation = new CurePreparation();
  // Without a result store the name list stays empty, so Continue finishes at once and writes
  // nothing.
  if (ResultStore == nullptr) return;
  const ResultRows& rows = ResultStoreRows(ResultStore);
  for (ResultRows::Row* row = rows.TopLevel(0); row != nullptr; row = rows.Next(row)) {
    if (row->checked) cure_preparation->names.push_back(row->name);
  }
}

bool ContinueCureTargets(std::chrono::steady_clock::time_point deadline) {
  if (cure_preparation == nullptr) return true;
  RunFiles& files = CurrentRunFiles();
  CurePreparation& preparation = *cure_preparation;
  while (preparation.next < preparation.names.size()) {
    // next advances before resolving, so a name that fails to resolve is never retried.
    const std::string& name = preparation.names[preparation.next++];
    std::string path = RealPath(name);
    // A name that does not resolve as given is tried once more with kx::WinDir in front of it. A
    // name that resolves neither way is dropped.
    if (path.empty()) path = RealPath(std::string(kx::WinDir) + name);
    if (!path.empty()) {
      // The list is opened on the first resolved path only.
      if (!preparation.list.is_open()) preparation.list.open(files.target_list_file, std::ios::trunc);
      preparation.list << EncodeOutputText(path) << '\n';
      files.targets.push_back(std::move(path));
    }
    // The deadline is checked after each name, so every call resolves at least one name even when
    // the deadline has already passed.
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // False tells the caller to call again with a new deadline.
  if (preparation.next < preparation.names.size()) return false;
  if (!files.targets.empty()) {
    preparation.list.flush();
    files.kind_switch = "-cu";
  }
  // Freeing the preparation closes the list stream and makes later calls report done.
  CancelCureTargets();
  return true;
}

void CancelCureTargets() {
  delete cure_preparation;
  cure_preparation = nullptr;
}

void PrepareCureTargets() {
  BeginCureTargets();
  // The maximum time point is never reached, so every name is resolved in this one call.
  ContinueCureTargets(std::chrono::steady_clock::time_point::max());
}
