// The dialog that asks the user for one line of text, and the handlers of its
// description.
#pragma once

#include <gtk/gtk.h>

// Asks the user for one line of text. Null when the dialog was closed or cancelled;
// otherwise the text in the file-system encoding, valid until the next call.
const char* TextDialog();

extern "C" {
int on_ApplyButton_clicked(GtkWidget* entry);
int on_CencelButton_clicked(GtkWidget* button);
// A dialog's "destroy": prints the widget's address and hides it.
int on_dialog_destroy(GtkWidget* widget);
}
