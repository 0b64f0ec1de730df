#include "RunFiles.h"

#include <gtk/gtk.h>
#include <unistd.h>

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
  files.settings_file = CreateTempFile(kSettingsTemplate);
  files.target_list_file = CreateTempFile(kTargetsTemplate);
}

}  // namespace

void RunFiles::RemoveTempFiles() {
  if (!target_list_file.empty()) {
    unlink(target_list_file.c_str());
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
  if (targets.empty()) return;
  std::ofstream list(files.target_list_file, std::ios::trunc);
  const std::string* previous = nullptr;
  for (const std::string& target : targets) {
    if (previous != nullptr && *previous == target) continue;
    previous = &target;
    list << EncodeOutputText(target) << '\n';
    files.targets.push_back(target);
  }
  list << '\n';
  list.flush();
  files.kind_switch = "-fl";
}

void PrepareCureTargets() {
  RunFiles& files = CurrentRunFiles();
  MakeTempFiles(files);
  std::deque<std::string> paths;
  GtkTreeView* view = GetResultTreeView();
  ForEachCheckedRow(view ? gtk_tree_view_get_model(view) : nullptr, RESULT_CHECKED_COLUMN, RESULT_NAME_COLUMN,
                    [&](GtkTreeIter*, const std::string& name) {
                      std::string path = RealPath(name);
                      if (path.empty()) path = RealPath(std::string(kx::WinDir) + name);
                      if (!path.empty()) paths.push_back(path);
                      return RowVisit::Next;
                    });
  if (paths.empty()) return;
  std::ofstream list(files.target_list_file, std::ios::trunc);
  for (const std::string& path : paths) {
    list << EncodeOutputText(path) << '\n';
    files.targets.push_back(path);
  }
  files.kind_switch = "-cu";
}
