// The result view: the tree of what the scanner reported, its index of canonical
// paths, the selection counters and the select-all button.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <string>

#include "FileStamp.h"
#include "ResultIndex.h"
#include "ResultStore.h"

// The result tree (created by FillResultView).
extern KxResultStore* ResultStore;
// Number of top-level rows in ResultStore.
extern unsigned int SelectionNumber;
// Number of top-level rows whose check box is on.
extern unsigned int SelectedNumber;

GtkWidget* InitResultView(const GladeXML* xml);
GtkTreeModel* FillResultView(GtkTreeView* view);
GtkTreeView* GetResultTreeView();

// The index compares names only in their canonical form (RealPath).
bool FindResult(const std::string& name);
bool ResultListPush(const std::string& name);
void ResultListDelete(const std::string& name);
void ResultListClear();
// Empties the view, its index and its counters; Select all and Clear go insensitive.
void ResultViewClear();
// Sets the status of every top-level row whose name has the canonical form of `name`.
void ChangeResult(const std::string& name, const std::string& status);

void SelectionNumberInc();
void SelectionSet(unsigned int n);
void SelectionUnSet();
void ChangeSelectionAllFiles(bool checked);

void fileTreeRowActive_toggle(GtkCellRendererToggle* renderer, gchar* path, gpointer view);
void toggle_data_func(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                      gpointer data);
// Marks a row that holds a detection (its own, or one of an archive's members): a
// warning icon (pixbuf renderers) or the detection colour, in bold on a top-level
// row (text renderers).
void set_func_result_mark(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model,
                          GtkTreeIter* iter, gpointer data);
void set_func_stock_icon_vb(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model,
                            GtkTreeIter* iter, gpointer data);

void SelectAllButtonInit(const GladeXML* xml);
// true: the button offers "Select none"; false: "Select all".
void SelectAllButtonSet(bool state);
void SelectAllButtonSensentive(bool sensitive);

// The one way rows enter the result tree. A top-level report about an object that
// already has a row rewrites that row's status instead, and the nested reports that
// follow it are dropped. `row` receives the new row; `parent` is null for a
// top-level row. `scanned`, when the scanner told it, is the file it read: a
// top-level row acts on that file (Delete), and an existing row takes it as its
// file from now on.
bool AddItem(KxResultStore* store, GtkTreeIter* row, GtkTreeIter* parent, const std::string& name,
             const std::string& status, bool show_basename, const kx::FileStamp* scanned = nullptr);

// Every top-level row of `name` acts on the file `scanned` from now on: a later
// check or cure read it.
void RefreshResultIdentity(const std::string& name, const kx::FileStamp& scanned);

// Removes a top-level row of ResultStore with its nested rows, keeping the index
// and the row counters in step; true when `row` now points at the row that
// followed it.
bool ResultRowRemove(GtkTreeIter* row);

extern "C" {
int on_SelectAllButton_clicked(GtkWidget* button, gpointer data);
}
