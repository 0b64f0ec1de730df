// Actions on the checked result rows: delete from disk, cure, clear the view.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

// True from a click on Cure until the cure run has ended; no rows are added meanwhile.
extern bool Cureing;

void ActionBoxInit(const GladeXML* xml);
void ActionBoxSensentive(bool sensitive);
void CureButtonSensentive(bool sensitive);
void ClearListButtonInit(const GladeXML* xml);
void ClearListButtonSensentive(bool sensitive);

extern "C" {
int on_ResultViewDeleteButton_clicked(GtkWidget* button, gpointer data);
int on_ClearListButton_clicked(GtkWidget* button, gpointer data);
}
