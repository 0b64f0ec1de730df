#include "Updater.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "ConfHolder.h"
#include "KxGladeInit.h"
#include "Messages.h"
#include "OptionsDialog.h"
#include "Process.h"
#include "SignatureView.h"
#include "StatusBar.h"
#include "SystemPaths.h"
#include "UpdateSession.h"
#include "UpdaterText.h"

GtkWidget* UpdaterWndow = nullptr;
pthread_t UpdaterThread = 0;

namespace {

constexpr guint kPulseMilliseconds = 100;
// How long a stopped updater has to end by itself before its group is killed.
constexpr guint kStopGraceMilliseconds = 2000;
// The same at program exit, where nobody waits for a window.
constexpr std::chrono::milliseconds kExitGrace(1000);

// One update, shared by the main loop and its worker thread.
struct Update {
  UpdaterControl control;
  // The newest line for the window, handed from the worker to the main loop. A line
  // that comes before the main loop took the one before replaces it, so an updater
  // that floods its output costs the main loop one label change per turn.
  std::mutex line_mutex;
  std::string newest_line;
  bool line_handed_over = false;
};

// The worker's last word: how the updater ended and what it said.
struct UpdateEnd {
  std::shared_ptr<Update> update;
  UpdaterOutput output;
  UpdaterExit exit;
};

// The main loop's side of the updater; touched on the main thread only.
struct UpdaterWindowState {
  GtkWidget* main_window = nullptr;
  UpdateSession session;
  std::shared_ptr<Update> running;  // set while the session is not idle
  guint kill_timer = 0;             // a stopped updater's grace
  // The open window: its description and widgets, all null while it is closed.
  GladeXML* xml = nullptr;
  GtkWidget* line_label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* stop_button = nullptr;
  guint pulse_timer = 0;
};
UpdaterWindowState state;

gboolean Pulse(gpointer) {
  if (state.progress != nullptr) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(state.progress));
  return G_SOURCE_CONTINUE;
}

// The window went away; this is the one place that forgets it.
void ForgetWindow(GtkWidget*, gpointer) {
  if (state.pulse_timer != 0) g_source_remove(state.pulse_timer);
  if (state.xml != nullptr) g_object_unref(state.xml);
  state.xml = nullptr;
  state.line_label = state.progress = state.stop_button = nullptr;
  state.pulse_timer = 0;
  UpdaterWndow = nullptr;
}

// The window manager's close button stops the update as Stop does; the window
// itself closes when the updater has ended.
gboolean StopOnClose(GtkWidget*, GdkEvent*, gpointer) {
  on_StopUpdaterButton_clicked(nullptr, nullptr);
  return TRUE;
}

// Escape does what closing the window does: the update stops, and the window goes
// once its end has been handled.
gboolean StopOnEscape(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_Escape) return FALSE;
  return StopOnClose(window, nullptr, nullptr);
}

void OpenWindow() {
  KxGladeInit glade;
  glade.Open(DataFile("Updater.glade").c_str(), nullptr);
  if (glade.xml == nullptr) return;
  GtkWidget* window = glade_xml_get_widget(glade.xml, "UpdaterWndow");
  if (window == nullptr) {
    g_object_unref(glade.xml);
    return;
  }
  state.xml = glade.xml;
  state.line_label = glade_xml_get_widget(glade.xml, "UpdaterLineLabel");
  state.progress = glade_xml_get_widget(glade.xml, "UpdaterProgressBar");
  state.stop_button = glade_xml_get_widget(glade.xml, "StopUpdaterButton");
  UpdaterWndow = window;
  g_signal_connect(window, "destroy", G_CALLBACK(ForgetWindow), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(StopOnClose), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(StopOnEscape), nullptr);
  if (state.main_window != nullptr && GTK_IS_WINDOW(state.main_window))
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(state.main_window));
  // Pulsing from the first moment: the bar never stands empty.
  Pulse(nullptr);
  state.pulse_timer = g_timeout_add(kPulseMilliseconds, Pulse, nullptr);
  gtk_widget_show(window);
}

// Closes the window, if it is open; destroying it forgets it, so it is never
// destroyed twice.
void CloseWindow() {
  if (UpdaterWndow != nullptr) gtk_widget_destroy(UpdaterWndow);
}

gboolean ShowNewestLine(gpointer data) {
  const std::unique_ptr<std::shared_ptr<Update>> update(static_cast<std::shared_ptr<Update>*>(data));
  std::string line;
  {
    std::lock_guard<std::mutex> lock((*update)->line_mutex);
    line.swap((*update)->newest_line);
    (*update)->line_handed_over = false;
  }
  if (*update == state.running && state.line_label != nullptr)
    gtk_label_set_text(GTK_LABEL(state.line_label), line.c_str());
  return G_SOURCE_REMOVE;
}

// On the worker thread.
void HandOverLine(const std::shared_ptr<Update>& update, const std::string& line) {
  std::lock_guard<std::mutex> lock(update->line_mutex);
  update->newest_line = line;
  if (update->line_handed_over) return;
  update->line_handed_over = true;
  g_idle_add(ShowNewestLine, new std::shared_ptr<Update>(update));
}

// The update's end, on the main loop: its values go into the settings (and into an
// open Options dialog, whose Apply would otherwise bring the old ones back), the
// status bar says how it ended, and the window closes.
void FinishUpdate(const UpdateEnd& end) {
  if (end.update != state.running) return;
  state.running.reset();
  if (state.kill_timer != 0) {
    g_source_remove(state.kill_timer);
    state.kill_timer = 0;
  }
  const std::optional<UpdateOutcome> outcome = state.session.End(end.exit, end.output);
  if (!outcome) return;
  ApplyUpdateValues(getMainConf(), outcome->values);
  if (OptionsDialogXml() != nullptr) {
    ApplyUpdateValues(OptionsConf, outcome->values);
    OptionsDialog_SetDefault(OptionsConf, 4);
  }
  SetStatusBarText(outcome->status_text);
  CloseWindow();
  RefreshSignatureView();
  // The status bar has room for a part of the reason only; a failure is told whole.
  if (outcome->failed)
    ShowMessageToCopy(GTK_MESSAGE_ERROR, _("The virus bases were not updated."), outcome->status_text);
}

gboolean HandleEnd(gpointer data) {
  const std::unique_ptr<UpdateEnd> end(static_cast<UpdateEnd*>(data));
  FinishUpdate(*end);
  return G_SOURCE_REMOVE;
}

gboolean KillStoppedUpdater(gpointer) {
  state.kill_timer = 0;
  if (state.running) state.running->control.Signal(SIGKILL);
  return G_SOURCE_REMOVE;
}

}  // namespace

void InitToolBar(GladeXML* xml) { state.main_window = glade_xml_get_widget(xml, "KorvexScannerMainWindow"); }

bool UpdateRunning() { return state.session.CurrentPhase() != UpdateSession::Phase::Idle; }

void EndUpdateAtExit() {
  if (!state.running) return;
  UpdaterControl& control = state.running->control;
  control.Signal(SIGTERM);
  if (control.WaitReaped(kExitGrace)) return;
  control.Signal(SIGKILL);
  control.WaitReaped(kExitGrace);
}

void* run_updater_thread(void* update) {
  const std::unique_ptr<std::shared_ptr<Update>> argument(static_cast<std::shared_ptr<Update>*>(update));
  auto* end = new UpdateEnd{*argument, UpdaterOutput(), UpdaterExit()};
  end->exit = RunUpdater(kx::UpdaterProgram, end->update->control, [end](std::string_view line) {
    const std::string shown = end->output.Take(line);
    // Shown in the user's language; the updater's own output and log keep its English.
    if (!shown.empty()) HandOverLine(end->update, ShownUpdaterLine(shown));
  });
  // The main loop closes the window and takes the result; this thread just ends.
  g_idle_add(HandleEnd, end);
  return nullptr;
}

extern "C" int on_UpdateButton_clicked(GtkWidget*, gpointer) {
  if (!state.session.Begin()) {
    if (UpdaterWndow != nullptr) gtk_window_present(GTK_WINDOW(UpdaterWndow));
    return 0;
  }
  OpenWindow();
  state.running = std::make_shared<Update>();
  auto* argument = new std::shared_ptr<Update>(state.running);
  UpdaterThread = thread_for_func(run_updater_thread, argument);
  if (UpdaterThread == static_cast<pthread_t>(-1)) {
    delete argument;
    state.running->control.NothingToReap();
    UpdateEnd end{state.running, UpdaterOutput(), UpdaterExit()};
    end.exit.kind = UpdaterExit::CannotRun;
    end.exit.reason = _("no thread could be started for it");
    FinishUpdate(end);
  }
  return 0;
}

extern "C" int on_StopUpdaterButton_clicked(GtkWidget*, gpointer) {
  if (!state.session.RequestStop()) return 0;
  state.running->control.Signal(SIGTERM);
  if (state.stop_button != nullptr) gtk_widget_set_sensitive(state.stop_button, FALSE);
  if (state.line_label != nullptr) gtk_label_set_text(GTK_LABEL(state.line_label), _("Stopping the update…"));
  state.kill_timer = g_timeout_add(kStopGraceMilliseconds, KillStoppedUpdater, nullptr);
  return 0;
}

// The window is set up before it is shown; nothing is left to do here.
extern "C" int on_UpdaterWndow_show(GtkWidget*, gpointer) { return 0; }
