// Telling the user something in a window of its own.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Shows `text` in a message window with an OK button, above the main window. It
// does not wait for the answer: the window closes itself when answered.
void ShowMessage(GtkMessageType type, const std::string& text);

// The same with `to_copy` (an address, a path) on a line of its own below `text`,
// selectable, so that the user can copy it.
void ShowMessageToCopy(GtkMessageType type, const std::string& text, const std::string& to_copy);
