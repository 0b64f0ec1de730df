#include "ScanRun.h"

#include <fcntl.h>
#include <glib/gi18n.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "EchoWriter.h"
#include "KxFileStruct.h"
#include "Parser.h"
#include "Progress.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "RunEnd.h"
#include "RunFiles.h"
#include "HistoryWindow.h"
#include "QuarantineWindow.h"
#include "RunRecorder.h"
#include "ScannerProcess.h"
#include "StatusBar.h"

bool Cureing = false;

namespace {

using Clock = std::chrono::steady_clock;

// What the scanner writes is read in blocks of this size, and parsed in pieces of
// this size: parsing costs far more than reading, and a slice of the main loop
// looks at the clock after each piece.
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kParsePiece = 4 * 1024;
// One readable-input callback gives the main loop back after this long, so that a
// scanner flooding its pipe never freezes the window.
constexpr auto kReadSlice = std::chrono::milliseconds(30);
// Stop asks the scanner to end; after this long its process group is killed.
constexpr guint kKillDelayMilliseconds = 2000;
// While a run is on, the progress bar tells how long it has run this often, so that
// a long file never makes the window look stuck.
constexpr guint kTickMilliseconds = 1000;
// Where the system offers no process descriptor, the scanner's end is looked for
// this often.
constexpr guint kEndPollMilliseconds = 50;
// At program exit the scanner gets this long to end after the stop signal, and the
// echo this long to reach its reader; the program does not wait longer.
constexpr auto kExitGrace = std::chrono::milliseconds(1000);
constexpr auto kExitEchoFlush = std::chrono::milliseconds(500);

// One slice of a cure's preparation (resolving the checked rows' names) gives the
// main loop back after this long.
constexpr auto kPrepareSlice = std::chrono::milliseconds(15);

// Idle: nothing runs. Preparing: a cure's targets are being worked out; no scanner
// runs yet. Running: a scanner runs. Stopping: it was asked to stop and its end has
// not been handled yet; nothing new starts until it has. Ending: the scanner has
// ended and been reaped, and the last of its output is still being parsed.
enum class RunPhase { Idle, Preparing, Running, Stopping, Ending };

struct ScanRunState {
  RunPhase phase = RunPhase::Idle;
  ScannerProcess process;
  // Counts the runs; a kill timer acts only on the run it was set for.
  unsigned serial = 0;
  bool stop_requested = false;
  bool cure = false;
  guint output_watch = 0;
  guint error_watch = 0;
  guint end_watch = 0;
  guint kill_timer = 0;
  guint prepare_idle = 0;
  guint tick_timer = 0;
  // Output read but not parsed yet, from `parsed` on; parsed on the main loop by
  // `backlog_idle` when no more output comes to do it.
  std::string backlog;
  std::size_t parsed = 0;
  guint backlog_idle = 0;
  // How the reaped scanner ended, and after how long, for the end of the run.
  RunEnd ending;
  double ending_seconds = 0;
  // What explains a failure: the last line the scanner wrote on standard error.
  LastLine last_error;
  // The run's temporary files, for a process that ends by exit() mid-run: this
  // state outlives the run files' own, which are made later.
  std::vector<std::string> temp_files;
  // When the scanner was started: the summary line tells how long the check took.
  Clock::time_point started;
  // The history's record of the run; 0: none is kept.
  std::int64_t record_id = 0;
  // The scanner said that its engine runs unconfined, and the window told the user
  // (once per start of the program).
  bool unconfined_told = false;
};
ScanRunState run;

enum class PipeState { MoreWaiting, Drained, Ended };

void KeepOutput(const char* data, std::size_t size) { run.backlog.append(data, size); }

// Parses the backlog a piece at a time until nothing waits (true) or the deadline
// has passed (false).
bool ParseBacklog(Clock::time_point deadline) {
  while (run.parsed < run.backlog.size()) {
    const std::size_t piece = std::min(kParsePiece, run.backlog.size() - run.parsed);
    ParserWrite(run.backlog.data() + run.parsed, static_cast<int>(piece));
    run.parsed += piece;
    if (run.parsed < run.backlog.size() && Clock::now() > deadline) return false;
  }
  run.backlog.clear();
  run.parsed = 0;
  return true;
}

void ForwardErrors(const char* data, std::size_t size) {
  const std::string_view text(data, size);
  StandardErrorEcho().Write(text);
  run.last_error.Feed(text);
}

// Reads what is waiting on a pipe until it is empty or ends, or until `budget`
// bytes have been read or the deadline has passed.
PipeState ReadPipe(int fd, void (*consume)(const char*, std::size_t), std::size_t budget,
                   Clock::time_point deadline) {
  static std::vector<char> block(kReadBlock);
  while (budget > 0) {
    const ssize_t n = read(fd, block.data(), std::min(block.size(), budget));
    if (n > 0) {
      consume(block.data(), static_cast<std::size_t>(n));
      budget -= static_cast<std::size_t>(n);
      if (Clock::now() > deadline) return PipeState::MoreWaiting;
      continue;
    }
    if (n == 0) return PipeState::Ended;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? PipeState::Drained : PipeState::Ended;
  }
  return PipeState::MoreWaiting;
}

// At the end of a run: what the scanner wrote before it ended is still read, but
// no more than the pipe can hold. The scanner's own output all fits (a writer
// blocks while the pipe is full), and a process outside its group that keeps
// writing cannot hold up the window.
void DrainPipe(int fd, void (*consume)(const char*, std::size_t)) {
  if (fd < 0) return;
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  ReadPipe(fd, consume, capacity > 0 ? static_cast<std::size_t>(capacity) : 64 * 1024, Clock::time_point::max());
}

void RemoveSource(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

std::string Printf(const char* format, ...) G_GNUC_PRINTF(1, 2);
std::string Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  gchar* text = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  std::string result = text;
  g_free(text);
  return result;
}

// Why a run failed, with the scanner's own last word on it.
std::string FailureDetails(const RunEnd& end) {
  std::string details = end.kind == RunEnd::ErrorStatus
                            ? Printf(_("The scanner ended with error status %d."), end.code)
                            : Printf(_("The scanner was ended by signal %d (%s)."), end.code, strsignal(end.code));
  const std::string line = run.last_error.Get();
  details += '\n';
  details += line.empty() ? std::string(_("It wrote no message.")) : Printf(_("Its last message: %s"), line.c_str());
  return details;
}

// Why a run that found what it found is no full check: the bases it went without.
std::string IncompleteDetails(const RunEnd& end) {
  std::string details = ngettext("The scanner could not use this virus base, so it did not look for all it knows:",
                                 "The scanner could not use these virus bases, so it did not look for all it knows:",
                                 end.unused_bases.size());
  for (const std::string& base : end.unused_bases) details += "\n" + base;
  return details;
}

// The run's own state back to idle, with nothing left behind: no source of its
// own on the main loop, no cure preparation, no temporary file.
void ClearRun() {
  RemoveSource(run.prepare_idle);
  RemoveSource(run.tick_timer);
  if (ProgressBar != nullptr) gtk_progress_bar_set_text(GTK_PROGRESS_BAR(ProgressBar), nullptr);
  RemoveSource(run.backlog_idle);
  run.backlog.clear();
  run.backlog.shrink_to_fit();
  run.parsed = 0;
  RemoveSource(run.end_watch);
  RemoveSource(run.kill_timer);
  RemoveSource(run.output_watch);
  RemoveSource(run.error_watch);
  CancelCureTargets();
  CurrentRunFiles().RemoveTempFiles();
  run.temp_files.clear();
  run.phase = RunPhase::Idle;
  run.stop_requested = false;
  Cureing = false;
}

// The one way back to idle, for a run that ended, failed to start, was stopped
// before its scanner started or found nothing to check. `end` is the outcome of
// a scanner run (empty for a clean one): the status bar then says it, and a
// problem is also shown in a message window, so a run that could not work never
// looks like a clean one. Without a scanner run the status bar keeps its message.
void ReturnToIdle(const std::optional<std::string>& end = std::nullopt, bool incomplete = false) {
  ParserFlushDisplay();
  StopFileCounting();
  const char* headline = incomplete ? (run.cure ? _("The cure is incomplete.") : _("The check is incomplete."))
                         : run.cure ? _("The cure ended with an error.")
                                    : _("The check ended with an error.");
  ClearRun();
  ShowRunProgress(false);
  SetStartButtonsSensitive(true);
  SetRunningLook(false);
  if (end && end->empty()) {
    SetStatusBarText("");
  } else if (end) {
    std::string one_line = std::string(headline) + " " + *end;
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    SetStatusBarText(one_line);
    ShowRunProblem(headline, *end);
  }
  // Last: turning the Start button off runs its handler, which finds the run idle.
  SetStartButtonActive(false);
  SetToolbarButtonActive(false);
}

// The rows a run leaves in the view, for its record in the history: top-level rows
// and the members of archives (named with their ">" marks), up to a bound that keeps
// the history's database small.
std::vector<kx::quarantine::RunRow> RowsForHistory() {
  constexpr std::size_t kMostRows = 100000;
  std::vector<kx::quarantine::RunRow> rows;
  if (ResultStore == nullptr) return rows;
  const ResultRows& shown = ResultStoreRows(ResultStore);
  const auto add = [&rows](const ResultRows::Row& row, const std::string& marks, auto&& self) -> void {
    if (rows.size() >= kMostRows) return;
    kx::quarantine::RunRow record;
    record.name = marks + row.name;
    record.status = row.status;
    record.threat = !row.former_find.empty() ? row.former_find : std::string();
    rows.push_back(std::move(record));
    for (const auto& child : row.children) self(*child, marks + ">", self);
  };
  for (ResultRows::Row* row = shown.TopLevel(0); row != nullptr; row = shown.Next(row)) add(*row, "", add);
  return rows;
}

// Completes the run's record in the history: `reason` says why it failed.
void RecordEnd(kx::quarantine::Run::Ending ending, const std::string& reason) {
  if (run.record_id == 0) return;
  const RunTally& tally = CurrentRunTally();
  kx::quarantine::Run record;
  record.id = run.record_id;
  record.ended = static_cast<std::int64_t>(std::time(nullptr));
  record.cure = run.cure;
  record.objects = static_cast<std::int64_t>(tally.objects());
  record.infected = static_cast<std::int64_t>(tally.infected());
  record.cured = static_cast<std::int64_t>(tally.cured());
  record.removed = static_cast<std::int64_t>(tally.deleted());
  record.incomplete = static_cast<std::int64_t>(tally.incomplete());
  record.errors = static_cast<std::int64_t>(tally.unreadable());
  record.ending = ending;
  record.reason = reason;
  kx::records::RecordRunEnd(record, RowsForHistory());
  run.record_id = 0;
}

// The end of a run, once the scanner's end has been reaped and all its output parsed.
void FinishRun() {
  const RunEnd end = run.ending;
  using Ending = kx::quarantine::Run::Ending;
  if (end.Failed()) {
    std::string reason = FailureDetails(end);
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    RecordEnd(Ending::Failed, reason);
  } else if (end.kind == RunEnd::Stopped) {
    RecordEnd(Ending::Stopped, std::string());
  } else {
    RecordEnd(Ending::Finished, end.Incomplete() ? IncompleteDetails(end) : std::string());
  }
  RefreshHistoryWindow();
  if (run.cure) RefreshQuarantineWindow();
  ShowRunSummary(SummaryText(CurrentRunTally(), end, run.ending_seconds, NumberFormat::FromLocale()));
  if (end.Incomplete())
    ReturnToIdle(IncompleteDetails(end), true);
  else
    ReturnToIdle(end.Failed() ? FailureDetails(end) : std::string());
  // A failure's message comes first; this one waits for the next run.
  const std::string& unconfined = run.last_error.UnconfinedNotice();
  if (!end.Failed() && !unconfined.empty() && !run.unconfined_told) {
    run.unconfined_told = true;
    ShowRunProblem(_("The scanner checks without its confinement."),
                   Printf(_("Should a file crafted against one of its parsers take it over, it could act with "
                            "your rights. The scanner says: %s"),
                          unconfined.c_str()),
                   true);
  }
}

gboolean ContinueBacklog(gpointer) {
  if (!ParseBacklog(Clock::now() + kReadSlice)) return TRUE;
  run.backlog_idle = 0;
  if (run.phase == RunPhase::Ending) FinishRun();
  return FALSE;
}

// What is left of the backlog is parsed in later slices of the main loop.
void ContinueBacklogLater() {
  if (run.backlog_idle == 0) run.backlog_idle = g_idle_add(ContinueBacklog, nullptr);
}

// The end of a run, on the main loop, once the scanner has ended (not yet reaped).
void EndOfRun() {
  // Whatever the scanner started ends with it. Its id is still taken until it is
  // reaped, so the group's id cannot belong to anyone else yet.
  SignalScannerGroup(run.process, SIGKILL);
  RemoveSource(run.end_watch);
  RemoveSource(run.kill_timer);
  RemoveSource(run.output_watch);
  RemoveSource(run.error_watch);
  DrainPipe(run.process.output_fd, KeepOutput);
  DrainPipe(run.process.error_fd, ForwardErrors);
  run.ending = ClassifyRunEnd(ReapScanner(run.process), run.stop_requested);
  run.ending.unused_bases = run.last_error.UnusedBases();
  run.ending_seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
  // A pipe's worth of reports may take the parser a while: the window goes on
  // meanwhile, and the run ends once they are all in the view.
  run.phase = RunPhase::Ending;
  if (ParseBacklog(Clock::now() + kReadSlice))
    FinishRun();
  else
    ContinueBacklogLater();
}

gboolean OnScannerEnd(gpointer) {
  if (!ScannerEnded(run.process)) return TRUE;
  run.end_watch = 0;
  EndOfRun();
  return FALSE;
}

gboolean OnScannerEndReadable(GIOChannel*, GIOCondition, gpointer data) { return OnScannerEnd(data); }

gboolean OnScannerErrors(GIOChannel*, GIOCondition, gpointer) {
  if (run.process.error_fd < 0) return FALSE;
  if (ReadPipe(run.process.error_fd, ForwardErrors, std::numeric_limits<std::size_t>::max(),
               Clock::now() + kReadSlice) != PipeState::Ended)
    return TRUE;
  run.error_watch = 0;
  return FALSE;
}

guint WatchFd(int fd, GIOFunc callback) {
  GIOChannel* channel = g_io_channel_unix_new(fd);
  const guint watch =
      g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), callback, nullptr);
  g_io_channel_unref(channel);
  return watch;
}

gboolean KillScanner(gpointer data) {
  // Only the run it was set for: a timer never outlives its run, and the serial
  // says so once more.
  if (GPOINTER_TO_UINT(data) == run.serial && run.phase == RunPhase::Stopping) {
    run.kill_timer = 0;
    SignalScannerGroup(run.process, SIGKILL);
  }
  return FALSE;
}

void StopRun() {
  switch (run.phase) {
    case RunPhase::Preparing:
      ReturnToIdle();  // a cure stopped before its scanner started
      break;
    case RunPhase::Running:
      run.phase = RunPhase::Stopping;
      run.stop_requested = true;
      SetStartButtonsSensitive(false);
      kill(run.process.pid, SIGUSR1);
      // The window stays responsive meanwhile; the scanner's end ends the run. The
      // target list and Cure stay insensitive until then.
      run.kill_timer = g_timeout_add(kKillDelayMilliseconds, KillScanner, GUINT_TO_POINTER(run.serial));
      SetToolbarButtonActive(false);  // the toolbar's button mirrors the Start button
      SetStartButtonIcon(_("Start"), "gtk-media-play");
      break;
    case RunPhase::Idle:
      ReturnToIdle();  // a run that never started a scanner leaves nothing behind
      break;
    case RunPhase::Stopping:
    case RunPhase::Ending:
      break;
  }
}

void LaunchRun();

gboolean OnRunTick(gpointer) {
  if (ProgressBar == nullptr) return TRUE;
  const double seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
  const std::string text = ProgressText(CurrentRunTally(), seconds, NumberFormat::FromLocale());
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(ProgressBar), text.c_str());
  // The fill as far as the sizes tell it; until then the bar moves.
  if (Fraction())
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), Progress());
  else
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(ProgressBar));
  return TRUE;
}

gboolean ContinuePreparation(gpointer) {
  if (!ContinueCureTargets(Clock::now() + kPrepareSlice)) return TRUE;
  run.prepare_idle = 0;
  run.phase = RunPhase::Idle;
  LaunchRun();
  return FALSE;
}

void StartRun() {
  if (run.phase != RunPhase::Idle) return;
  KxFileStruct::RelinkSystemDatabases();
  RunFiles& files = CurrentRunFiles();
  files.targets.clear();
  files.kind_switch.clear();
  StopFileCounting();

  if (!Cureing) {
    PrepareScanTargets();
    LaunchRun();
    return;
  }
  // Resolving many names takes a while: the cure shows as started (and can be
  // stopped) meanwhile, and its scanner starts once the list is complete.
  BeginCureTargets();
  run.phase = RunPhase::Preparing;
  run.temp_files = {files.target_list_file, files.settings_file};
  SetToolbarButtonActive(true);
  ShowRunProgress(true);
  SetRunningLook(true);
  run.prepare_idle = g_idle_add(ContinuePreparation, nullptr);
}

// Starts the scanner on the targets made ready.
void LaunchRun() {
  RunFiles& files = CurrentRunFiles();
  if (files.targets.empty()) {
    ReturnToIdle();
    return;
  }

  SetToolbarButtonActive(true);
  ShowRunProgress(true);
  SetRunningLook(true);
  SetStatusBarText("");  // an earlier run's problem is no longer the news
  ShowRunSummary("");    // nor is its summary

  ParserReset();
  CurrentRunTally().Start(Cureing);
  ++run.serial;
  run.cure = Cureing;
  run.stop_requested = false;
  run.last_error.Clear();
  run.record_id = kx::records::RecordRunStart(Cureing, {files.targets.begin(), files.targets.end()});
  const ScannerProcess process =
      SpawnScanner(files.target_list_file, files.settings_file, files.kind_switch, run.record_id);
  if (process.pid == 0) {
    const std::string why = Printf(_("The scanner could not be started: %s."), g_strerror(process.error));
    RecordEnd(kx::quarantine::Run::Ending::Failed, why);
    ReturnToIdle(why);
    return;
  }
  StandardErrorEcho().Write(ScannerCommandLine(files.target_list_file, files.settings_file, files.kind_switch) +
                            "\n");
  run.process = process;
  run.started = Clock::now();
  run.phase = RunPhase::Running;
  run.tick_timer = g_timeout_add(kTickMilliseconds, OnRunTick, nullptr);
  run.temp_files = {files.target_list_file, files.settings_file};
  StartFileCounting(files.targets);
  run.output_watch = WatchFd(process.output_fd, inputCallback);
  run.error_watch = WatchFd(process.error_fd, OnScannerErrors);
  if (process.end_fd >= 0)
    run.end_watch = WatchFd(process.end_fd, OnScannerEndReadable);
  else
    run.end_watch = g_timeout_add(kEndPollMilliseconds, OnScannerEnd, nullptr);
}

}  // namespace

void EndScanRunAtExit() {
  EndResultDeleteAtExit();
  // Neither has a scanner to end: a cure's preparation has not started one yet, and
  // an ending run's has been reaped.
  if (run.phase == RunPhase::Preparing || run.phase == RunPhase::Ending) ClearRun();
  if (run.phase != RunPhase::Idle) {
    if (!run.stop_requested) kill(run.process.pid, SIGUSR1);
    const bool ended = WaitForScannerEnd(run.process, kExitGrace);
    // The scanner that ignored the stop, and whatever it started.
    SignalScannerGroup(run.process, SIGKILL);
    RemoveSource(run.end_watch);
    RemoveSource(run.kill_timer);
    RemoveSource(run.output_watch);
    RemoveSource(run.error_watch);
    // A process stuck in the kernel may not end even now; it is not waited for.
    if (ended || WaitForScannerEnd(run.process, kExitGrace)) ReapScanner(run.process);
    ClearRun();
  }
  StopFileCounting();
  WaitForFileCounting(kExitGrace);
  CurrentRunFiles().RemoveTempFiles();
  StandardOutputEcho().Flush(kExitEchoFlush);
  StandardErrorEcho().Flush(kExitEchoFlush);
}

void EndScannerAtProcessExit() {
  if (run.phase == RunPhase::Preparing || run.phase == RunPhase::Ending) {
    for (const std::string& file : run.temp_files) unlink(file.c_str());
    run.temp_files.clear();
    return;
  }
  if (run.phase == RunPhase::Idle) return;
  if (!run.stop_requested) kill(run.process.pid, SIGUSR1);
  run.stop_requested = true;
  WaitForScannerEnd(run.process, kExitGrace);
  SignalScannerGroup(run.process, SIGKILL);
  for (const std::string& file : run.temp_files) unlink(file.c_str());
  run.temp_files.clear();
}

bool ScannerRunning() { return run.phase != RunPhase::Idle; }

extern "C" int on_StartButton_toggled(GtkToggleButton* button, gpointer) {
  if (!gtk_toggle_button_get_active(button)) {
    StopRun();
  } else if (run.phase == RunPhase::Idle) {
    StartRun();
  } else if (run.phase == RunPhase::Stopping || run.phase == RunPhase::Ending) {
    // Nothing starts before the last run's end has been handled.
    SetStartButtonActive(false);
    SetToolbarButtonActive(false);
  }
  return 0;
}

extern "C" int on_StartButton1_toggled(GtkToggleToolButton* button, gpointer) {
  SetStartButtonActive(gtk_toggle_tool_button_get_active(button));
  return 0;
}

extern "C" int on_StartItem_activate(GtkMenuItem*, gpointer) {
  if (run.phase == RunPhase::Stopping || run.phase == RunPhase::Ending) return 0;
  if (StartButton) SetStartButtonActive(!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)));
  return 0;
}

extern "C" int on_CureButton_clicked(GtkWidget*, gpointer) {
  // Without a Start button no run would ever end the cure, and the flag would
  // keep every later report out of the view. While a run is on or ending, a cure
  // would start over its files.
  // Nor while a Delete still removes files that the cure would take as targets.
  if (StartButton == nullptr || run.phase != RunPhase::Idle || ResultDeleteRunning()) return 0;
  Cureing = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  return 0;
}

extern "C" gboolean inputCallback(GIOChannel*, GIOCondition, gpointer) {
  if (run.process.output_fd < 0) return FALSE;
  const Clock::time_point deadline = Clock::now() + kReadSlice;
  for (;;) {
    if (!ParseBacklog(deadline)) {
      ContinueBacklogLater();  // should no more output come to call this again
      return TRUE;
    }
    if (Clock::now() > deadline) return TRUE;
    switch (ReadPipe(run.process.output_fd, KeepOutput, kReadBlock, Clock::time_point::max())) {
      case PipeState::MoreWaiting:
        break;
      case PipeState::Drained:
        if (!ParseBacklog(deadline)) ContinueBacklogLater();
        return TRUE;
      case PipeState::Ended:
        // Everything written has been read. The descriptor stays open until the
        // run's end, which closes it.
        if (!ParseBacklog(deadline)) ContinueBacklogLater();
        run.output_watch = 0;
        return FALSE;
    }
  }
}
