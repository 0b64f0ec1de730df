// Scanner runs: starting, reading and stopping the scanner from the Start button,
// and the cure run that the Cure button starts.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include "RunFiles.h"
#include "ScanWidgets.h"
#include "ScannerProcess.h"

// At program exit: a running scanner is told to stop and the run's temporary
// files are removed.
void EndScanRunAtExit();

// Whether a scanner process is running now.
bool ScannerRunning();

extern "C" {
int on_StartButton_toggled(GtkToggleButton* button, gpointer data);
int on_StartButton1_toggled(GtkToggleToolButton* button, gpointer data);
int on_StartItem_activate(GtkMenuItem* item, gpointer data);
// Cure: a run of the scanner with the cure switch over the checked result rows.
int on_CureButton_clicked(GtkWidget* button, gpointer data);
gboolean inputCallback(GIOChannel* channel, GIOCondition condition, gpointer data);
}
