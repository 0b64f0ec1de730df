// Scanner runs: starting, reading and stopping the scanner from the Start button.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <deque>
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
// Creates a new empty owner-only file from a template ending in "XXXXXX".
std::string CreateTempFile(const std::string& name_template);
// A check's targets: the checked rows of the target list, with a repeat that directly
// follows its twin dropped, written one per line and then an empty line.
void PrepareScanTargets();
// In the child: writes the settings file from the main store and runs the scanner.
void StartKorvexScanner(std::string target_list_file, std::string settings_file, std::string kind_switch);

// At program exit: a running scanner is told to stop and the run's temporary
// files are removed.
void EndScanRunAtExit();

// Whether a scanner process is running now.
bool ScannerRunning();
// The targets of the latest run.
const std::deque<std::string>& RunTargets();

extern "C" {
int on_StartButton_toggled(GtkToggleButton* button, gpointer data);
int on_StartButton1_toggled(GtkToggleToolButton* button, gpointer data);
int on_StartItem_activate(GtkMenuItem* item, gpointer data);
int on_ScanSubDirs_toggled(GtkToggleButton* button, gpointer data);
gboolean inputCallback(GIOChannel* channel, GIOCondition condition, gpointer data);
}
