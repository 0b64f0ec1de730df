#include "ScanRun.h"

#include <glib/gi18n.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "Parser.h"
#include "Progress.h"
#include "ResultActions.h"
#include "RunFiles.h"
#include "ScannerProcess.h"

namespace {

// What the scanner writes is read in blocks of this size.
constexpr std::size_t kReadBlock = 64 * 1024;
// One readable-input callback gives the main loop back after this long, so that a
// scanner flooding its pipe never freezes the window.
constexpr auto kReadSlice = std::chrono::milliseconds(30);
// Stop asks the scanner to end; after this long it is killed.
constexpr guint kKillDelayMilliseconds = 2000;

// The state of the current run; a pid of 0 means no scanner is running.
struct ScanRunState {
  pid_t scanner_pid = 0;
  int pipe_fd = -1;
  guint pipe_watch = 0;
  guint child_watch = 0;
  guint kill_timer = 0;
};
ScanRunState run;

enum class PipeState { MoreWaiting, Drained, Ended };

// Reads what the scanner has written so far, for at most one time slice.
PipeState ReadScannerOutput() {
  static std::vector<char> block(kReadBlock);
  const auto deadline = std::chrono::steady_clock::now() + kReadSlice;
  for (;;) {
    const ssize_t n = read(run.pipe_fd, block.data(), block.size());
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
  if (run.pipe_watch != 0) {
    g_source_remove(run.pipe_watch);
    run.pipe_watch = 0;
  }
  if (run.pipe_fd >= 0) {
    close(run.pipe_fd);
    run.pipe_fd = -1;
  }
}

// The end of a run, on the main loop, once the scanner process has ended.
void EndOfRun() {
  StopFileCounting();
  if (run.kill_timer != 0) {
    g_source_remove(run.kill_timer);
    run.kill_timer = 0;
  }
  // What the scanner wrote before it ended is still parsed; a pipe that some other
  // process keeps open is not waited for.
  if (run.pipe_fd >= 0) {
    while (ReadScannerOutput() == PipeState::MoreWaiting) {
    }
    ClosePipe();
  }
  ParserFlushDisplay();
  run.scanner_pid = 0;
  SetStatusBarText("");
  ShowRunProgress(false);
  CurrentRunFiles().RemoveTempFiles();
  Cureing = false;
  SetStartButtonsSensitive(true);
  SetStartButtonActive(false);
  SetToolbarButtonActive(false);
}

void OnScannerEnded(GPid pid, gint, gpointer) {
  g_spawn_close_pid(pid);
  run.child_watch = 0;
  if (pid == run.scanner_pid) EndOfRun();
}

gboolean KillScanner(gpointer) {
  run.kill_timer = 0;
  if (run.scanner_pid > 0) kill(run.scanner_pid, SIGKILL);
  return FALSE;
}

void StopRun() {
  if (run.scanner_pid > 0) {
    SetStartButtonsSensitive(false);
    kill(run.scanner_pid, SIGUSR1);
    // The window stays responsive meanwhile; the child watch ends the run.
    if (run.kill_timer == 0) run.kill_timer = g_timeout_add(kKillDelayMilliseconds, KillScanner, nullptr);
  } else {
    CurrentRunFiles().RemoveTempFiles();  // a run that never started a scanner leaves nothing behind
  }
  SetStartButtonIcon(_("Start"), "gtk-media-play");
  SetRunningLook(false);
}

void StartRun() {
  RunFiles& files = CurrentRunFiles();
  files.targets.clear();
  files.kind_switch.clear();
  StopFileCounting();

  if (Cureing)
    PrepareCureTargets();
  else
    PrepareScanTargets();

  if (files.targets.empty()) {
    files.RemoveTempFiles();
    Cureing = false;
    SetStartButtonActive(false);
    SetToolbarButtonActive(false);
    return;
  }

  SetToolbarButtonActive(true);
  ShowRunProgress(true);
  SetRunningLook(true);

  ParserReset();
  const ScannerProcess process = SpawnScanner(files.target_list_file, files.settings_file, files.kind_switch);
  if (process.pid == 0) return;
  run.scanner_pid = process.pid;
  StartFileCounting(files.targets);
  run.child_watch = g_child_watch_add(process.pid, OnScannerEnded, nullptr);

  run.pipe_fd = process.output_fd;
  GIOChannel* channel = g_io_channel_unix_new(run.pipe_fd);
  run.pipe_watch = g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), inputCallback,
                                  nullptr);
  g_io_channel_unref(channel);
}

}  // namespace

void EndScanRunAtExit() {
  if (run.scanner_pid > 0) kill(run.scanner_pid, SIGUSR1);
  StopFileCounting();
  JoinFileCounting();
  CurrentRunFiles().RemoveTempFiles();
}

bool ScannerRunning() { return run.scanner_pid > 0; }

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

extern "C" int on_CureButton_clicked(GtkWidget*, gpointer) {
  // Without a Start button no run would ever end the cure, and the flag would
  // keep every later report out of the view.
  if (StartButton == nullptr) return 0;
  Cureing = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  return 0;
}

extern "C" gboolean inputCallback(GIOChannel*, GIOCondition, gpointer) {
  if (run.pipe_fd < 0) return FALSE;
  if (ReadScannerOutput() != PipeState::Ended) return TRUE;
  // The pipe reached its end: everything the scanner wrote has been parsed.
  run.pipe_watch = 0;
  close(run.pipe_fd);
  run.pipe_fd = -1;
  return FALSE;
}
