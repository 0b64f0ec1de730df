// What the Quarantine and History windows are built of alike: the window itself,
// a scrolled list, the row that sets how many days their records are kept, and the
// row of buttons.
#pragma once

#include <gtk/gtk.h>

#include <initializer_list>

namespace kx::records {

// A top-level window named `name`, kept over the window of `from`, closed by
// Escape as a dialog is; `destroyed` runs when it goes. Its content goes into the
// returned vertical box.
GtkWidget* NewRecordWindow(GtkWidget** window, const char* name, const char* title, int width, int height,
                           GtkWidget* from, GCallback destroyed);
// `view` in a scrolled frame.
GtkWidget* Scrolled(GtkTreeView* view);
// "`label` [spin]": the days a record is kept, read from and written to the setting
// `setting` as the user changes it.
GtkWidget* DaysRow(const char* label, const char* spin_name, const char* setting);
// The buttons at the end of a row, in the order given; each as wide as its own
// words (a button box would give them all the widest one's width, too wide for the
// screen in German).
GtkWidget* ButtonRow(std::initializer_list<GtkWidget*> buttons);
// A button with a mnemonic, named `name`, calling `clicked`.
GtkWidget* NamedButton(const char* name, const char* label, GCallback clicked);
// The stock Close button, named `name`, that closes `window`.
GtkWidget* CloseButton(const char* name, GtkWidget* window);

}  // namespace kx::records
