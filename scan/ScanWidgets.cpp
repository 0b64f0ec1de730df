#include "ScanWidgets.h"

#include <glib/gi18n.h>

#include "ConfHolder.h"
#include "ResultActions.h"
#include "TargetList.h"

GtkWidget* StartButton = nullptr;
GtkWidget* ProgressBar = nullptr;
GtkWidget* sb_label = nullptr;

namespace {
GtkWidget* StartButton1 = nullptr;
GtkWidget* StartItem = nullptr;
GtkWidget* RunProblemWindow = nullptr;
GtkWidget* StartButtonLabel = nullptr;
GtkWidget* StartIcon = nullptr;
GtkWidget* ScanSubDirs = nullptr;
GtkWidget* RunSummaryLabel = nullptr;
}  // namespace

int InitStartButtonIcon(GladeXML* xml) {
  StartButton = glade_xml_get_widget(xml, "StartButton");
  StartButton1 = glade_xml_get_widget(xml, "StartButton1");
  StartItem = glade_xml_get_widget(xml, "StartItem");
  StartButtonLabel = glade_xml_get_widget(xml, "StartButtonLabel");
  StartIcon = glade_xml_get_widget(xml, "StartIcon");
  ScanSubDirs = glade_xml_get_widget(xml, "ScanSubDirs");
  ProgressBar = glade_xml_get_widget(xml, "ProgressBar");
  RunSummaryLabel = glade_xml_get_widget(xml, "RunSummaryLabel");
  if (ScanSubDirs)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ScanSubDirs), getMainConf().GetBool("ScanSubDirectories"));
  return 0;
}

void ShowRunSummary(const std::string& text) {
  if (RunSummaryLabel == nullptr) return;
  gtk_label_set_text(GTK_LABEL(RunSummaryLabel), text.c_str());
  if (text.empty())
    gtk_widget_hide(RunSummaryLabel);
  else
    gtk_widget_show(RunSummaryLabel);
}

void SetStartButtonIcon(const char* label, const char* stock_id) {
  if (StartIcon) gtk_image_set_from_stock(GTK_IMAGE(StartIcon), stock_id, GTK_ICON_SIZE_BUTTON);
  if (StartButtonLabel) gtk_label_set_text(GTK_LABEL(StartButtonLabel), label);
  if (StartButton1) {
    gtk_tool_button_set_stock_id(GTK_TOOL_BUTTON(StartButton1), stock_id);
    gtk_tool_button_set_label(GTK_TOOL_BUTTON(StartButton1), label);
  }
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
  if (StartItem) gtk_widget_set_sensitive(StartItem, sensitive);
}

void SetRunningLook(bool running) {
  if (GtkWidget* view = GTK_WIDGET(GetFileView())) gtk_widget_set_sensitive(view, !running);
  if (ScanSubDirs) gtk_widget_set_sensitive(ScanSubDirs, !running);
  CureButtonSensentive(!running);
}

void ShowRunProgress(bool running) {
  if (running) {
    if (ProgressBar) gtk_widget_show(ProgressBar);
    SetStartButtonIcon(_("Stop"), "gtk-media-stop");
    return;
  }
  if (ProgressBar) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), 0.0);
    gtk_widget_hide(ProgressBar);
  }
  SetStartButtonIcon(_("Start"), "gtk-media-play");
}

void ShowRunProblem(const std::string& headline, const std::string& details, bool warning) {
  if (RunProblemWindow != nullptr) gtk_widget_destroy(RunProblemWindow);
  GtkWidget* main_window = StartButton ? gtk_widget_get_toplevel(StartButton) : nullptr;
  gchar* shown = g_utf8_make_valid(details.c_str(), -1);
  RunProblemWindow = gtk_message_dialog_new(main_window && GTK_IS_WINDOW(main_window) ? GTK_WINDOW(main_window) : nullptr,
                                            GTK_DIALOG_DESTROY_WITH_PARENT,
                                            warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                            headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(RunProblemWindow), "%s", shown);
  g_free(shown);
  g_signal_connect(RunProblemWindow, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(RunProblemWindow, "destroy", G_CALLBACK(gtk_widget_destroyed), &RunProblemWindow);
  gtk_widget_show(RunProblemWindow);
}

extern "C" int on_ScanSubDirs_toggled(GtkToggleButton* button, gpointer) {
  getMainConf().SetBool("ScanSubDirectories", gtk_toggle_button_get_active(button));
  return 0;
}
