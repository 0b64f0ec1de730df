// Help > About: the program's version, the scanning engine's, and the virus
// signatures a check will load with their age.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The text under the program's name: the engine and the signatures.
std::string AboutDetails();

extern "C" {
int on_AboutItem_activate(GtkWidget* item, gpointer data);
}
