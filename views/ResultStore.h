// The result tree's store: a GtkTreeModel of our own over ResultRows.
//
// GtkTreeStore finds a row's position by walking its siblings, so with 100,000
// top-level rows every append and every status change walks them all; this store
// answers positions from ResultRows in logarithmic time. Read it through the
// GtkTreeModel interface like any tree store; change it only through the
// functions below (AddItem in ResultView.h is the one that appends result rows).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "ResultRows.h"

// Store columns: the check box, the name as shown, the status text.
enum ResultColumn { RESULT_CHECKED_COLUMN = 0, RESULT_NAME_COLUMN = 1, RESULT_STATUS_COLUMN = 2 };

struct KxResultStore;

GType kx_result_store_get_type();
#define KX_TYPE_RESULT_STORE (kx_result_store_get_type())
#define KX_IS_RESULT_STORE(object) (G_TYPE_CHECK_INSTANCE_TYPE((object), KX_TYPE_RESULT_STORE))

// A new, empty store (one reference, owned by the caller).
KxResultStore* ResultStoreNew();
GtkTreeModel* ResultStoreModel(KxResultStore* store);

// The row an iterator points at; null unless it is a live row of this store.
ResultRows::Row* ResultStoreRow(KxResultStore* store, const GtkTreeIter* iter);
// An iterator for a live row.
void ResultStoreIter(KxResultStore* store, ResultRows::Row* row, GtkTreeIter* iter);
const ResultRows& ResultStoreRows(KxResultStore* store);

// Each of these emits the signals a GtkTreeStore emits for the same change.
ResultRows::Row* ResultStoreAppend(KxResultStore* store, ResultRows::Row* parent, bool checked,
                                   const std::string& name, const std::string& status,
                                   const std::string& canonical);
void ResultStoreSetChecked(KxResultStore* store, ResultRows::Row* row, bool checked);
void ResultStoreSetStatus(KxResultStore* store, ResultRows::Row* row, const std::string& status);
// Removes a top-level row with its nested rows; returns the row that now follows.
ResultRows::Row* ResultStoreRemove(KxResultStore* store, ResultRows::Row* row);
// Empties the store at once, for a store that no view shows: no signal per row
// (one per row is what makes a clear of many rows slow); iterators and rows handed
// out before are no longer the store's. Returns the rows it held, for the caller
// to free (they can take long to free: see FreeAside).
std::unique_ptr<ResultRows> ResultStoreClear(KxResultStore* store);
