// Saving the settings from the main window.
#pragma once

#include <gtk/gtk.h>

extern "C" {
// Writes the main store to its own settings file (GUI_MyIniFileName).
int on_SaveSettings_clicked(GtkWidget* widget, gpointer user_data);
}
