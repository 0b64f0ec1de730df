// Start-up and the main window's own wiring.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "KxGladeInit.h"


// The main window's "delete_event": saves the settings when GUI_AutoSaveSettingsAtExit
// is set (a failure is told in a message that waits for its answer when `widget` is
// given: the user is there); returns FALSE so that the window closes.
extern "C" gboolean on_KorvexScannerMainWindow_toggled(GtkWidget* widget, GdkEvent* event, gpointer user_data);
extern "C" int on_LogButton_clicked(GtkWidget* button);
// File > Quit: saves as closing the window does and leaves the main loop.
extern "C" int on_QuitItem_activate(GtkMenuItem* item, gpointer data);

// Loads the settings and sets up every area of the main window.
void Init(const KxGladeInit& main_window);
// The main window's own set-up: each area looks up its widgets.
void KorvexScannerMainWindowInit(GladeXML* xml);

// Start-up up to, not including, the main loop: process, toolkit, main window,
// settings, areas. `make_icons` runs once the main window is loaded and before
// the areas are set up: it makes the icon factory and the file-type table.
enum class StartUpResult { Ok, NoDisplay, NoMainWindow };
StartUpResult StartUp(int* argc, char*** argv, KxGladeInit& main_window,
                      const std::function<void()>& make_icons = nullptr);
