#include "ScanRun.h"

#include <fcntl.h>
#include <glib/gi18n.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "ConfHolder.h"
#include "Parser.h"
#include "Progress.h"
#include "RealPath.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "SystemPaths.h"
#include "TargetList.h"




namespace {

GtkWidget* StartButton1 = nullptr;
GtkWidget* StartButtonLabel = nullptr;
GtkWidget* StartIcon = nullptr;
GtkWidget* ScanSubDirs = nullptr;

const char* const kSettingsTemplate = "/tmp/korvex_conf.XXXXXX";
const char* const kTargetsTemplate = "/tmp/korvex_scanner.XXXXXX";
// What the scanner writes is read in blocks of this size.
constexpr std::size_t kReadBlock = 64 * 1024;
// One readable-input callback gives the main loop back after this long, so that a
// scanner flooding its pipe never freezes the window.
constexpr auto kReadSlice = std::chrono::milliseconds(30);
// Stop asks the scanner to end; after this long it is killed.
constexpr guint kKillDelayMilliseconds = 2000;

// The run's state.
pid_t scanner_pid = 0;
std::string settings_file_name;
std::string target_list_file_name;
std::deque<std::string> run_targets;
std::string kind_switch;
int pipe_fd = -1;
guint pipe_watch = 0;
guint child_watch = 0;
guint kill_timer = 0;

void RemoveTempFiles() {
  if (!target_list_file_name.empty()) {
    unlink(target_list_file_name.c_str());
    target_list_file_name.clear();
  }
  if (!settings_file_name.empty()) {
    unlink(settings_file_name.c_str());
    settings_file_name.clear();
  }
}

void SetRunningLook(bool running) {
  if (GtkWidget* view = GTK_WIDGET(GetFileView())) gtk_widget_set_sensitive(view, !running);
  if (ScanSubDirs) gtk_widget_set_sensitive(ScanSubDirs, !running);
  CureButtonSensentive(!running);
}

void SetToolbarButtonActive(bool active) {
  if (StartButton1 == nullptr) return;
  if (gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(StartButton1)) != active)
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(StartButton1), active);
}

void SetStartButtonActive(bool active) {
  if (StartButton && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)) != active)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), active);
}

void SetStartButtonsSensitive(bool sensitive) {
  if (StartButton) gtk_widget_set_sensitive(StartButton, sensitive);
  if (StartButton1) gtk_widget_set_sensitive(StartButton1, sensitive);
}

enum class PipeState { MoreWaiting, Drained, Ended };

// Reads what the scanner has written so far, for at most one time slice.
PipeState ReadScannerOutput() {
  static std::vector<char> block(kReadBlock);
  const auto deadline = std::chrono::steady_clock::now() + kReadSlice;
  for (;;) {
    const ssize_t n = read(pipe_fd, block.data(), block.size());
    if (n > 0) {
      ParserWrite(block.data(), static_cast<int>(n));
      if (std::chrono::steady_clock::now() > deadline) return PipeState::MoreWaiting;
      continue;
    }
    if (n == 0) return PipeState::Ended;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? PipeState::Drained : PipeState::Ended;
  }
}

void ClosePipe() {
  if (pipe_watch != 0) {
    g_source_remove(pipe_watch);
    pipe_watch = 0;
  }
  if (pipe_fd >= 0) {
    close(pipe_fd);
    pipe_fd = -1;
  }
}

// The end of a run, on the main loop, once the scanner process has ended.
void EndOfRun() {
  StopFileCounting();
  if (kill_timer != 0) {
    g_source_remove(kill_timer);
    kill_timer = 0;
  }
  // What the scanner wrote before it ended is still parsed; a pipe that some other
  // process keeps open is not waited for.
  if (pipe_fd >= 0) {
    while (ReadScannerOutput() == PipeState::MoreWaiting) {
    }
    ClosePipe();
  }
  ParserFlushDisplay();
  scanner_pid = 0;
  SetStatusBarText("");
  if (ProgressBar) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), 0.0);
    gtk_widget_hide(ProgressBar);
  }
  RemoveTempFiles();
  Cureing = false;
  SetStartButtonsSensitive(true);
  SetStartButtonIcon(_("Start"), "gtk-media-play");
  SetStartButtonActive(false);
  SetToolbarButtonActive(false);
}

void OnScannerEnded(GPid pid, gint, gpointer) {
  g_spawn_close_pid(pid);
  child_watch = 0;
  if (pid == scanner_pid) EndOfRun();
}

gboolean KillScanner(gpointer) {
  kill_timer = 0;
  if (scanner_pid > 0) kill(scanner_pid, SIGKILL);
  return FALSE;
}

void StopRun() {
  if (scanner_pid > 0) {
    SetStartButtonsSensitive(false);
    kill(scanner_pid, SIGUSR1);
    // The window stays responsive meanwhile; the child watch ends the run.
    if (kill_timer == 0) kill_timer = g_timeout_add(kKillDelayMilliseconds, KillScanner, nullptr);
  } else {
    RemoveTempFiles();  // a run that never started a scanner leaves nothing behind
  }
  SetStartButtonIcon(_("Start"), "gtk-media-play");
  if (ScanSubDirs) gtk_widget_set_sensitive(ScanSubDirs, TRUE);
  CureButtonSensentive(true);
  if (GtkWidget* view = GTK_WIDGET(GetFileView())) gtk_widget_set_sensitive(view, TRUE);
}

// A cure's targets: the checked top-level rows of the result view.
void PrepareCureTargets() {
  settings_file_name = CreateTempFile(kSettingsTemplate);
  target_list_file_name = CreateTempFile(kTargetsTemplate);
  GtkTreeModel* model = gtk_tree_view_get_model(GetResultTreeView());
  std::deque<std::string> paths;
  GtkTreeIter row;
  for (gboolean more = model && gtk_tree_model_get_iter_first(model, &row); more;
       more = gtk_tree_model_iter_next(model, &row)) {
    gboolean checked = FALSE;
    gchar* name = nullptr;
    gtk_tree_model_get(model, &row, 0, &checked, 1, &name, -1);
    if (checked && name != nullptr) {
      std::string path = RealPath(name);
      if (path.empty()) path = RealPath(std::string(kx::WinDir) + name);
      if (!path.empty()) paths.push_back(path);
    }
    g_free(name);
  }
  if (paths.empty()) return;
  std::ofstream list(target_list_file_name, std::ios::trunc);
  for (const std::string& path : paths) {
    list << path << '\n';
    run_targets.push_back(path);
  }
  kind_switch = "-cu";
}

void StartRun() {
  run_targets.clear();
  kind_switch.clear();
  StopFileCounting();

  if (Cureing)
    PrepareCureTargets();
  else
    PrepareScanTargets();

  if (run_targets.empty()) {
    RemoveTempFiles();
    Cureing = false;
    SetStartButtonActive(false);
    SetToolbarButtonActive(false);
    return;
  }

  SetToolbarButtonActive(true);
  if (ProgressBar) gtk_widget_show(ProgressBar);
  SetStartButtonIcon(_("Stop"), "gtk-media-stop");
  SetRunningLook(true);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    StartKorvexScanner(target_list_file_name, settings_file_name, kind_switch);
    _exit(127);  // the scanner could not be started
  }
  close(fds[1]);
  scanner_pid = pid;
  StartFileCounting(run_targets);
  child_watch = g_child_watch_add(pid, OnScannerEnded, nullptr);

  pipe_fd = fds[0];
  fcntl(pipe_fd, F_SETFL, fcntl(pipe_fd, F_GETFL) | O_NONBLOCK);
  GIOChannel* channel = g_io_channel_unix_new(pipe_fd);
  pipe_watch = g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), inputCallback,
                              nullptr);
  g_io_channel_unref(channel);
}

}  // namespace

int InitStartButtonIcon(GladeXML* xml) {
  StartButton = glade_xml_get_widget(xml, "StartButton");
  StartButton1 = glade_xml_get_widget(xml, "StartButton1");
  StartButtonLabel = glade_xml_get_widget(xml, "StartButtonLabel");
  StartIcon = glade_xml_get_widget(xml, "StartIcon");
  ScanSubDirs = glade_xml_get_widget(xml, "ScanSubDirs");
  ProgressBar = glade_xml_get_widget(xml, "ProgressBar");
  if (ScanSubDirs) {
    const bool* scan_sub_dirs = static_cast<const bool*>(getMainConf()._GetValue("ScanSubDirectories"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ScanSubDirs), scan_sub_dirs && *scan_sub_dirs);
  }
  return 0;
}

void SetStartButtonIcon(const char* label, const char* stock_id) {
  if (StartIcon) gtk_image_set_from_stock(GTK_IMAGE(StartIcon), stock_id, GTK_ICON_SIZE_BUTTON);
  if (StartButtonLabel) gtk_label_set_text(GTK_LABEL(StartButtonLabel), label);
  if (StartButton1) {
    gtk_tool_button_set_stock_id(GTK_TOOL_BUTTON(StartButton1), stock_id);
    gtk_tool_button_set_label(GTK_TOOL_BUTTON(StartButton1), label);
  }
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
  settings_file_name = CreateTempFile(kSettingsTemplate);
  target_list_file_name = CreateTempFile(kTargetsTemplate);
  std::deque<std::string> targets;
  GtkTreeView2FileList(GetFileView(), targets);
  if (targets.empty()) return;
  std::ofstream list(target_list_file_name, std::ios::trunc);
  const std::string* previous = nullptr;
  for (const std::string& target : targets) {
    if (previous != nullptr && *previous == target) continue;
    previous = &target;
    list << target << '\n';
    run_targets.push_back(target);
  }
  list << '\n';
  list.flush();
  kind_switch = "-fl";
}

void StartKorvexScanner(std::string target_list_file, std::string settings_file, std::string kind) {
  getMainConf().CreateIniFile(settings_file, ConfHolder::AllParts);
  const std::string list_argument = "-@+" + target_list_file;
  const std::string settings_argument = "-ini=" + settings_file;
  char* const arguments[] = {const_cast<char*>("korvex"), kind.data(), const_cast<char*>(list_argument.c_str()),
                             const_cast<char*>(settings_argument.c_str()), nullptr};
  std::cerr << kx::ScannerProgram;
  for (int i = 0; arguments[i] != nullptr; ++i) std::cerr << ' ' << arguments[i];
  std::cerr << std::endl;
  execv(kx::ScannerProgram, arguments);
  _exit(127);
}

void EndScanRunAtExit() {
  if (scanner_pid > 0) kill(scanner_pid, SIGUSR1);
  StopFileCounting();
  JoinFileCounting();
  RemoveTempFiles();
}

bool ScannerRunning() { return scanner_pid > 0; }
const std::deque<std::string>& RunTargets() { return run_targets; }

extern "C" int on_StartButton_toggled(GtkToggleButton* button, gpointer) {
  if (gtk_toggle_button_get_active(button))
    StartRun();
  else
    StopRun();
  return 0;
}

extern "C" int on_StartButton1_toggled(GtkToggleToolButton* button, gpointer) {
  SetStartButtonActive(gtk_toggle_tool_button_get_active(button));
  return 0;
}

extern "C" int on_StartItem_activate(GtkMenuItem*, gpointer) {
  if (StartButton) SetStartButtonActive(!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)));
  return 0;
}

extern "C" int on_ScanSubDirs_toggled(GtkToggleButton* button, gpointer) {
  const bool active = gtk_toggle_button_get_active(button);
  getMainConf()._SetValue("ScanSubDirectories", &active, ConfHolder::Bool);
  return 0;
}

extern "C" gboolean inputCallback(GIOChannel*, GIOCondition, gpointer) {
  if (pipe_fd < 0) return FALSE;
  if (ReadScannerOutput() != PipeState::Ended) return TRUE;
  // The pipe reached its end: everything the scanner wrote has been parsed.
  pipe_watch = 0;
  close(pipe_fd);
  pipe_fd = -1;
  return FALSE;
}
