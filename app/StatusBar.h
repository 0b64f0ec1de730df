// The main window's status bar ("sb_label"): the current object during a scan, a
// run's problem, the updater's outcome. It holds one message at a time.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <string>

// Looks the status bar up in the main window's description.
void StatusBarInit(GladeXML* xml);
// The status bar widget; null before StatusBarInit or without one.
GtkWidget* StatusBarWidget();
// Replaces the status bar's message (the bar never holds more than one).
void SetStatusBarText(const std::string& text);
// The text the status bar shows; empty when it holds no message.
std::string StatusBarText();
