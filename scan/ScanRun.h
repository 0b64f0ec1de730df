// Scanner runs: starting, reading and stopping the scanner from the Start button.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

// The main window's Start toggle button: active while a run is on or starting.
extern GtkWidget* StartButton;
