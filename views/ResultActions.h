// Actions on the checked result rows: delete from disk, cure, clear the view.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <memory>

#include "ResultRows.h"

void ActionBoxInit(const GladeXML* xml);
void ClearListButtonInit(const GladeXML* xml);
// Each sets one button's sensitivity; UpdateResultButtons decides them.
void ActionBoxSensentive(bool sensitive);
void CureButtonSensentive(bool sensitive);
void ClearListButtonSensentive(bool sensitive);

// The one place that decides the sensitivity of the result buttons (Select all,
// Clear, the action box, Cure), from the result rows, the checked rows and whether
// a run is on. Called whenever one of those changes.
void UpdateResultButtons();
// A run started (true) or returned to idle (false): Cure is insensitive meanwhile.
void ResultActionsRunOn(bool on);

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
