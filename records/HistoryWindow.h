// The History window: the checks and cures run, newest first; a run's rows,
// read-only, with Restore on those whose files went to the quarantine, and the
// scanner's log.
#pragma once

#include <gtk/gtk.h>

void ShowHistoryWindow(GtkWidget* from);
// Reads the runs anew when the window is open (after a run ended).
void RefreshHistoryWindow();

extern "C" {
int on_HistoryItem_activate(GtkWidget* item, gpointer data);
}
