/*
 * Keeps the main window's scan targets in a two-column list store (check flag, path) held in
 * file-scope state with its view. initFileListTable must run first: it builds the column, fills
 * the store through FileListTable_SetDefault, accepts drops, then gives up its own reference so
 * the view keeps the store alive. Targets arrive from the defaults, the Add button, a drop or
 * ReplaceTargets, and AddTargets compares absolute forms so that a target is listed only once.
 * GtkTreeView2FileList hands the checked paths to a check.
 */
#include "TargetList.h"

#include <glib/gi18n.h>

#include <cerrno>
#include <set>

#include "ConfHolder.h"
#include "FileNames.h"
#include "GuiHelpers.h"
#include "Messages.h"
#include "ResultView.h"
#include "SystemPaths.h"
#include "UriList.h"

namespace {

// The target list's view and its store.
struct TargetListState {
  GtkListStore* store = nullptr;
  GtkTreeView* view = nullptr;
};
TargetListState targets;

}  // namespace

GtkTreeModel* FileListTable_SetDefault(GtkTreeView* view) {
  // The column types follow TargetColumn: the boolean at index 0, the path string at index 1.
  targets.store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(targets.store));
  const StringList defaults = getMainConf().GetList("GUI_DefaultPaths");
  const std::string win = kx::WinDir;
  for (std::string path : defaults) {
    // A default under WinDir is stored relative to it: WinDir + "Docs" becomes "Docs", which
    // TargetFullPath and AddTargets later join back to WinDir.
    if (path.compare(0, win.size(), win) == 0) path.erase(0, win.size());
    InsertRow(targets.store, TARGET_CHECKED_COLUMN, TRUE, TARGET_PATH_COLUMN, path.c_str(), -1);
  }
  return GTK_TREE_MODEL(targets.store);
}

namespace {

// An idle callback: it owns the heap string it is given, frees it after the message, and returns
// G_SOURCE_REMOVE so that it runs once.
gboolean ShowRefusedDrop(gpointer text) {
  ShowMessage(GTK_MESSAGE_WARNING, *static_cast<std::string*>(text));
  delete static_cast<std::string*>(text);
  return G_SOURCE_REMOVE;
}

// The message for what a drop held that is no local file or folder.
std::string RefusedDropText(const std::vector<std::string>& refused) {
  // ngettext picks the singular or the plural sentence from the number of refused URIs; each one
  // then follows on its own line.
  std::string text = ngettext("This is not a file or folder on this computer and was not added:",
                                 "These are not files or folders on this computer and were not added:",
                                 refused.size());
  for (const std::string& uri : refused) text += "\n" + kx::DisplayName(uri);
  return text;
}

}  // namespace

extern "C" void on_FileList_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                                guint, guint) {
  // A drop with no data or a non-positive length adds nothing and shows no message.
  if (data == nullptr || data->data == nullptr || data->length <= 0) return;
  // The machine's host name is passed so that a "file:" URI naming this host counts as local.
  const DroppedUris dropped = ReadUriList(
      std::string_view(reinterpret_cast<const char*>(data->data), static_cast<std::size_t>(data->length)),
      g_get_host_name());
  AddTargets(dropped.paths);
  // Told once the drop is over: the file manager waits for its end.
  if (!dropped.refused.empty()) g_idle_add(ShowRefusedDrop, new std::string(RefusedDropText(dropped.refused)));
}

std::string TargetFullPath(GtkTreeModel* model, GtkTreeIter* row) {
  gchar* path = nullptr;
  gtk_tree_model_get(model, row, TARGET_PATH_COLUMN, &path, -1);
  // A row with no path yields an empty string, which is returned without the WinDir prefix.
  std::string full = path != nullptr ? path : "";
  g_free(path);
  // A relative target is an entry of the working directory.
  if (!full.empty() && full[0] != '/') full = kx::WinDir + full;
  return full;
}

GtkTreeView* initFileListTable(const GladeXML* xml) {
  targets.view = GTK_TREE_VIEW(glade_xml_get_widget(const_cast<GladeXML*>(xml), "FileList"));
  if (targets.view == nullptr) return nullptr;
  Table::Column column(_("File"), 0);
  Table::Renderer toggle(Table::Renderer::Toggle, "active", Table::Renderer::PackStartFixed, nullptr, nullptr);
  Table::Renderer icon(Table::Renderer::Pixbuf, "stock_id", Table::Renderer::PackStartFixed, set_func_stock_icon_vb,
                       nullptr);
  Table::Renderer text(Table::Renderer::Text, nullptr, Table::Renderer::PackStartFixed, set_func_text_vb, nullptr);
  column.Add(toggle, TARGET_CHECKED_COLUMN);
  column.Add(icon, TARGET_PATH_COLUMN);
  column.Add(text, TARGET_PATH_COLUMN);
  g_signal_connect(toggle.renderer, "toggled", G_CALLBACK(fileListRowActive_toggle), targets.view);
  gtk_tree_view_append_column(targets.view, column.column);
  ShowPathTooltips(targets.view, TargetFullPath);
  FileListTable_SetDefault(targets.view);
  // Files and folders dropped from a file manager become checked targets; the
  // toolkit answers the drop itself once the data has been received. Never as a
  // move: the file manager would then delete what was dropped.
  static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(GTK_WIDGET(targets.view), GTK_DEST_DEFAULT_ALL, kUriList, G_N_ELEMENTS(kUriList),
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(targets.view, "drag-data-received", G_CALLBACK(on_FileList_drag_data_received), nullptr);
  // The view holds the only reference from here on.
  g_object_unref(targets.store);
  return targets.view;
}

void ReplaceTargets(const std::vector<std::string>& paths) {
  if (targets.store == nullptr) return;
  // The store is emptied first, so AddTargets finds nothing listed and keeps only the first of any
  // repeated paths.
  gtk_list_store_clear(targets.store);
  AddTargets(paths);
}

int AddTargets(const std::vector<std::string>& paths) {
  if (targets.store == nullptr) return 0;
  std::set<std::string> listed;
  GtkTreeModel* model = GTK_TREE_MODEL(targets.store);
  GtkTreeIter row;
  // Gathers the absolute form of every listed target, so a relative row and its absolute twin
  // count as the same target.
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    gchar* path = nullptr;
    gtk_tree_model_get(model, &row, TARGET_PATH_COLUMN, &path, -1);
    // A relative target names an entry of /win/: dropping that entry again adds nothing.
    if (path != nullptr) listed.insert(path[0] == '/' ? std::string(path) : kx::WinDir + std::string(path));
    g_free(path);
  }
  int added = 0;
  for (const std::string& path : paths) {
    // The set also grows with each new path, so a repeat within `paths` itself is skipped: "a" and
    // WinDir + "a" add one row, not two.
    if (!listed.insert(path[0] == '/' ? path : kx::WinDir + path).second) continue;
    InsertRow(targets.store, TARGET_CHECKED_COLUMN, TRUE, TARGET_PATH_COLUMN, path.c_str(), -1);
    ++added;
  }
  return added;
}

GtkTreeView* GetFileView() { return targets.view; }

void GtkTreeView2FileList(GtkTreeView* view, std::deque<std::string>& list) {
  ForEachCheckedRow(view ? gtk_tree_view_get_model(view) : nullptr, TARGET_CHECKED_COLUMN, TARGET_PATH_COLUMN,
                    [&](GtkTreeIter*, const std::string& path) {
                      list.push_back(path);
                      return RowVisit::Next;
                    });
}

extern "C" int on_AddButton_clicked(GtkWidget*, gpointer) {
  const std::vector<std::string> chosen = OpenFiles(kx::WinDirAsFile, _("Add files to check"));
  // When nothing was chosen, the handler returns -1 with errno set to -1 and leaves the list
  // unchanged.
  if (chosen.empty()) {
    errno = -1;
    return -1;
  }
  AddTargets(chosen);
  return 0;
}

extern "C" int on_DeleteButton_clicked(GtkWidget* view) {
  // DeleteButton is given a list to fill; this handler does nothing with it afterwards.
  std::deque<std::string> unused;
  if (targets.store != nullptr && view != nullptr && GTK_IS_TREE_VIEW(view))
    DeleteButton(targets.store, GTK_TREE_VIEW(view), unused);
  return 0;
}

extern "C" void fileListRowActive_toggle(GtkCellRendererToggle*, gchar* path, gpointer view) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter row;
  // A path that no longer names a row is ignored.
  if (model == nullptr || !gtk_tree_model_get_iter_from_string(model, &row, path)) return;
  gboolean checked = FALSE;
  gtk_tree_model_get(model, &row, TARGET_CHECKED_COLUMN, &checked, -1);
  // The flag is read and then written back negated, so each click flips that row's check box.
  gtk_list_store_set(GTK_LIST_STORE(model), &row, TARGET_CHECKED_COLUMN, !checked, -1);
}
