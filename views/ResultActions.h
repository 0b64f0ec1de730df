// Actions on the checked result rows: delete from disk, cure, clear the view.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <memory>

#include "ResultRows.h"

// True from a click on Cure until the cure run has ended; no rows are added meanwhile.
extern bool Cureing;

void ActionBoxInit(const GladeXML* xml);
void ActionBoxSensentive(bool sensitive);
void CureButtonSensentive(bool sensitive);
void ClearListButtonInit(const GladeXML* xml);
void ClearListButtonSensentive(bool sensitive);

// Delete removes the files on a thread of its own and takes their rows away, or
// says why a file stays, in slices on the main loop. True from the click until the
// last outcome has been applied.
bool ResultDeleteRunning();
// For a view just emptied, with the rows it held: the files Delete was asked for
// are removed all the same, but their outcomes concern no row any more. Frees the
// rows once done with them.
void ResultDeleteAfterClear(std::unique_ptr<ResultRows> old_rows);
// At program exit: files not yet removed stay; waits for the one being removed.
void EndResultDeleteAtExit();

extern "C" {
int on_ResultViewDeleteButton_clicked(GtkWidget* button, gpointer data);
int on_ClearListButton_clicked(GtkWidget* button, gpointer data);
}
