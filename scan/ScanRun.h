// Scanner runs: starting, reading and stopping the scanner from the Start button,
// and the cure run that the Cure button starts.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include "RunFiles.h"
#include "ScanWidgets.h"
#include "ScannerProcess.h"

// At program exit: a running scanner is told to stop and, if it has not ended
// after a short grace, killed with whatever it started; the run's temporary files
// are removed and the echo gets a moment to reach its reader. Returns within a
// few seconds whatever the scanner or the reader of the echo do.
void EndScanRunAtExit();
// For std::atexit, when the process ends by exit() in the middle of a run (the
// toolkit does so when it loses its display): the scanner is stopped as at exit and
// the run's temporary files are removed, touching nothing that the end of the
// process may already have destroyed. Does nothing after EndScanRunAtExit.
void EndScannerAtProcessExit();

// True from a click on Cure until the cure run has ended; no result rows are added
// meanwhile. Written only by the runs here; read by the output parser.
extern bool Cureing;

// Whether a run is on: from its start until its end has been handled (a stopped
// scanner may still be ending).
bool ScannerRunning();

extern "C" {
int on_StartButton_toggled(GtkToggleButton* button, gpointer data);
int on_StartButton1_toggled(GtkToggleToolButton* button, gpointer data);
int on_StartItem_activate(GtkMenuItem* item, gpointer data);
// Cure: a run of the scanner with the cure switch over the checked result rows.
int on_CureButton_clicked(GtkWidget* button, gpointer data);
gboolean inputCallback(GIOChannel* channel, GIOCondition condition, gpointer data);
}
