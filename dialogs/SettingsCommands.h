// The settings-file commands of the main window and of the Options dialog: save,
// save as, load.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Makes `file` the main store's settings file and writes the main store there. When
// it cannot be written the user is told, and the settings file stays the one it was.
// True when written.
bool SaveMainSettingsAs(const std::string& file);

// The save at exit. A failure is one line on standard error and, when the user
// closed the window (`tell_user`), a message that waits for the answer, since the
// program ends once this returns. True when written.
bool SaveSettingsBeforeQuitting(bool tell_user);

extern "C" {
// Writes the main store to its own settings file (GUI_MyIniFileName). Pressed by the
// user, a failure is shown in a message; at exit it is one line on standard error.
int on_SaveSettings_clicked(GtkWidget* widget, gpointer user_data);
// Main window, Save as.
int on_SaveSettings2_clicked(GtkWidget* widget, gpointer user_data);
// Main window, Load.
int on_LoadSettings_clicked(GtkWidget* widget, gpointer user_data);
// Options dialog, Save: the file is written at the next Apply.
int on_SaveSettings1_clicked(GtkWidget* widget, gpointer user_data);
// Options dialog, Load: into the working copy; the widgets stay as they are.
int on_LoadSettings1_clicked(GtkWidget* widget, gpointer user_data);
}
