/*
 * Finds the scanner run's widgets in the Glade description once and then changes only how they
 * look: the Start button and progress bar go into the shared globals, the rest into a file-local
 * record. InitStartButtonIcon must run first; until then every other function finds null pointers
 * and does nothing, and any widget the description lacks is skipped the same way. The run code
 * calls ShowRunProgress, SetRunningLook and the Set*Active helpers as a run starts and ends,
 * ShowRunSummary after it, and ShowRunProblem when it fails; one message window at most is kept
 * open.
 */
#include "ScanWidgets.h"

#include <glib/gi18n.h>

#include "ConfHolder.h"
#include "ResultActions.h"
#include "TargetList.h"

GtkWidget* StartButton = nullptr;
GtkWidget* ProgressBar = nullptr;

namespace {

// The run's other widgets: the toolbar's Start button and the Scan menu's item, the
// Start button's face, the sub-directory switch, the summary line and the message
// window of the last failed run.
struct ScanWidgetsState {
  GtkWidget* toolbar_start = nullptr;
  GtkWidget* start_item = nullptr;
  // Null while no message window is open: the destroy handler that ShowRunProblem connects writes
  // null back here whenever the window goes.
  GtkWidget* run_problem_window = nullptr;
  GtkWidget* start_label = nullptr;
  GtkWidget* start_icon = nullptr;
  GtkWidget* scan_sub_dirs = nullptr;
  GtkWidget* run_summary_label = nullptr;
};
// File-local, so only the functions below read or write these pointers; all stay null until
// InitStartButtonIcon fills them.
ScanWidgetsState widgets;

}  // namespace

// Any lookup gives null when the description has no widget of that name, which is why every
// function here tests its pointer first; the result is always 0.
int InitStartButtonIcon(GladeXML* xml) {
  StartButton = glade_xml_get_widget(xml, "StartButton");
  widgets.toolbar_start = glade_xml_get_widget(xml, "StartButton1");
  widgets.start_item = glade_xml_get_widget(xml, "StartItem");
  widgets.start_label = glade_xml_get_widget(xml, "StartButtonLabel");
  widgets.start_icon = glade_xml_get_widget(xml, "StartIcon");
  widgets.scan_sub_dirs = glade_xml_get_widget(xml, "ScanSubDirs");
  ProgressBar = glade_xml_get_widget(xml, "ProgressBar");
  widgets.run_summary_label = glade_xml_get_widget(xml, "RunSummaryLabel");
  // The line can be selected to copy it, but Tab passes it by: it is no control.
  if (widgets.run_summary_label != nullptr) GTK_WIDGET_UNSET_FLAGS(widgets.run_summary_label, GTK_CAN_FOCUS);
  // The switch starts from the stored setting, so it shows what the next run will use.
  if (widgets.scan_sub_dirs)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets.scan_sub_dirs), getMainConf().GetBool("ScanSubDirectories"));
  return 0;
}

void ShowRunSummary(const std::string& text) {
  // Does nothing before InitStartButtonIcon has found the label.
  if (widgets.run_summary_label == nullptr) return;
  gtk_label_set_text(GTK_LABEL(widgets.run_summary_label), text.c_str());
  // An empty text hides the line so it takes no room under the result tree.
  if (text.empty())
    gtk_widget_hide(widgets.run_summary_label);
  else
    gtk_widget_show(widgets.run_summary_label);
}

// Clear empties the results: the summary of the check that made them goes with them.
extern "C" int on_ClearListButton_clicked_forget_summary(GtkWidget*, gpointer) {
  ShowRunSummary("");
  return 0;
}

// The label and stock id go both to the window's button (its own label and image) and to the
// toolbar button, so the two always show the same face.
void SetStartButtonIcon(const char* label, const char* stock_id) {
  if (widgets.start_icon) gtk_image_set_from_stock(GTK_IMAGE(widgets.start_icon), stock_id, GTK_ICON_SIZE_BUTTON);
  if (widgets.start_label) gtk_label_set_text(GTK_LABEL(widgets.start_label), label);
  if (widgets.toolbar_start) {
    gtk_tool_button_set_stock_id(GTK_TOOL_BUTTON(widgets.toolbar_start), stock_id);
    gtk_tool_button_set_label(GTK_TOOL_BUTTON(widgets.toolbar_start), label);
  }
}

void SetToolbarButtonActive(bool active) {
  if (widgets.toolbar_start == nullptr) return;
  // Set only on a real change, so the button's toggled handler runs only then; a button already in
  // the wanted state is left alone.
  if (gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(widgets.toolbar_start)) != active)
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(widgets.toolbar_start), active);
}

void SetStartButtonActive(bool active) {
  // Same rule as SetToolbarButtonActive: the state is compared first and set only when it differs.
  if (StartButton && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)) != active)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), active);
}

void SetStartButtonsSensitive(bool sensitive) {
  if (StartButton) gtk_widget_set_sensitive(StartButton, sensitive);
  if (widgets.toolbar_start) gtk_widget_set_sensitive(widgets.toolbar_start, sensitive);
  if (widgets.start_item) gtk_widget_set_sensitive(widgets.start_item, sensitive);
}

void SetRunningLook(bool running) {
  // While running is true the target list and the switch are insensitive, so the targets and the
  // sub-directory choice cannot change during a run; Cure's state goes through ResultActionsRunOn.
  if (GtkWidget* view = GTK_WIDGET(GetFileView())) gtk_widget_set_sensitive(view, !running);
  if (widgets.scan_sub_dirs) gtk_widget_set_sensitive(widgets.scan_sub_dirs, !running);
  ResultActionsRunOn(running);
}

void ShowRunProgress(bool running) {
  if (running) {
    if (ProgressBar) gtk_widget_show(ProgressBar);
    SetStartButtonIcon(_("Stop"), "gtk-media-stop");
    return;
  }
  if (ProgressBar) {
    // The fraction goes back to 0 before hiding, so the next run's bar starts empty.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), 0.0);
    gtk_widget_hide(ProgressBar);
  }
  SetStartButtonIcon(_("Start"), "gtk-media-play");
}

void ShowRunProblem(const std::string& headline, const std::string& details, bool warning) {
  // Keeps one message window at most: the one of an earlier run is destroyed first, and its
  // destroy handler nulls the pointer before it is set again below.
  if (widgets.run_problem_window != nullptr) gtk_widget_destroy(widgets.run_problem_window);
  // When the button is not inside a window its toplevel is not a window, and the dialog then gets
  // no parent.
  GtkWidget* main_window = StartButton ? gtk_widget_get_toplevel(StartButton) : nullptr;
  // The details may carry any bytes from the scanner; g_utf8_make_valid gives a UTF-8 copy that a
  // label can show, freed once the dialog has its text.
  gchar* shown = g_utf8_make_valid(details.c_str(), -1);
  widgets.run_problem_window = gtk_message_dialog_new(main_window && GTK_IS_WINDOW(main_window) ? GTK_WINDOW(main_window) : nullptr,
                                            GTK_DIALOG_DESTROY_WITH_PARENT,
                                            warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                            headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widgets.run_problem_window), "%s", shown);
  g_free(shown);
  // Any response, Close included, destroys the window; it is not run modally, so ShowRunProblem
  // returns at once.
  g_signal_connect(widgets.run_problem_window, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // gtk_widget_destroyed writes null into the pointer whenever the window goes, whether by Close,
  // by its parent's end or by the next call.
  g_signal_connect(widgets.run_problem_window, "destroy", G_CALLBACK(gtk_widget_destroyed), &widgets.run_problem_window);
  gtk_widget_show(widgets.run_problem_window);
}

extern "C" int on_ScanSubDirs_toggled(GtkToggleButton* button, gpointer) {
  // Every change of the switch is written to the main settings at once.
  getMainConf().SetBool("ScanSubDirectories", gtk_toggle_button_get_active(button));
  return 0;
}
