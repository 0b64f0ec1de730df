// The list of scan targets in the main window: checked rows are what a check scans.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <deque>
#include <string>
#include <vector>

// The columns of the target list's store.
enum TargetColumn {
  TARGET_CHECKED_COLUMN = 0,  // bool: the target is scanned
  TARGET_PATH_COLUMN = 1,     // the path, relative to /win/ or absolute
};

// Looks up "FileList", builds its column and fills it from the default paths.
// Where the target of `row` lies: its absolute path.
std::string TargetFullPath(GtkTreeModel* model, GtkTreeIter* row);
GtkTreeView* initFileListTable(const GladeXML* xml);
// A new store filled from GUI_DefaultPaths (without their /win/ prefix), set as the
// view's model.
GtkTreeModel* FileListTable_SetDefault(GtkTreeView* view);
GtkTreeView* GetFileView();
// Appends the paths of the checked rows, unchanged and in order.
void GtkTreeView2FileList(GtkTreeView* view, std::deque<std::string>& list);

// This start's targets instead of the saved default ones: the paths, checked and in
// order. The settings (GUI_DefaultPaths) are not touched.
void ReplaceTargets(const std::vector<std::string>& paths);
// Appends the paths the list does not hold yet as checked rows; returns how many.
int AddTargets(const std::vector<std::string>& paths);

extern "C" {
int on_AddButton_clicked(GtkWidget* button, gpointer data);
int on_DeleteButton_clicked(GtkWidget* view);
// A drop on the target list: the local files and folders of its "text/uri-list"
// become checked targets (those listed already are not added again); anything else
// is named in a message.
void on_FileList_drag_data_received(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time);
void fileListRowActive_toggle(GtkCellRendererToggle* renderer, gchar* path, gpointer view);
}
