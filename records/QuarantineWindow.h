// The Quarantine window: the files moved out of the user's way, with Restore,
// Restore as…, Delete for good, Send for analysis and the days they are kept.
#pragma once

#include <gtk/gtk.h>

// Opens the window (or brings it to the front), its list read anew.
void ShowQuarantineWindow(GtkWidget* from);
// Reads the list anew when the window is open (after a Delete or a cure moved files).
void RefreshQuarantineWindow();

extern "C" {
int on_QuarantineItem_activate(GtkWidget* item, gpointer data);
int on_QuarantineButton_clicked(GtkWidget* button, gpointer data);
}
