// What the user does with one row of the results, by double-click or its context
// menu: open the folder that holds its file, or copy the file's path.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "ResultRows.h"

// The file on disk that `row` is about, as an absolute path: a member of an
// archive is about the archive that holds it, which is what the top-level row names.
std::string RowFilePath(const ResultRows::Row& row);

// Connects the double-click, the context menu and the tooltips of the result view.
void InitResultMenu(GtkTreeView* view);
