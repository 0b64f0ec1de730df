// The main window's widgets of a scanner run: the Start buttons and their faces,
// the sub-directory switch and the progress bar, and how they look
// while a run is on and when it is idle.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <string>

// The main window's Start toggle button: active while a run is on or starting.
extern GtkWidget* StartButton;
// The progress bar, shown only while a run is on.
extern GtkWidget* ProgressBar;

// Looks up the Start button, its label and icon, the toolbar's Start button, the
// sub-directory switch and the progress bar; sets the switch from the settings.
int InitStartButtonIcon(GladeXML* xml);
// Shows a label and stock icon on the Start button and the toolbar's Start button.
void SetStartButtonIcon(const char* label, const char* stock_id);

// Sets both Start buttons' state without starting or stopping anything beyond what
// their handlers do for the new state.
void SetStartButtonActive(bool active);
void SetToolbarButtonActive(bool active);
// Both Start buttons and the Scan menu's Start item.
void SetStartButtonsSensitive(bool sensitive);
// The target list, the sub-directory switch and Cure are insensitive while a run is on.
void SetRunningLook(bool running);
// The progress bar shown (and the Start buttons showing Stop) or hidden and reset.
void ShowRunProgress(bool running);
// A message window over the main window that tells why a run failed; it replaces
// the one of an earlier run and does not wait for the user.
void ShowRunProblem(const std::string& headline, const std::string& details, bool warning = false);

// The line under the result tree that sums up the last run; hidden when empty.
void ShowRunSummary(const std::string& text);

extern "C" {
int on_ScanSubDirs_toggled(GtkToggleButton* button, gpointer data);
int on_ClearListButton_clicked_forget_summary(GtkWidget* button, gpointer data);
}
