#include "TargetList.h"

#include <cerrno>

#include "ConfHolder.h"
#include "GuiHelpers.h"
#include "ResultView.h"
#include "SystemPaths.h"

GtkListStore* FileListStore = nullptr;

namespace {
GtkTreeView* FileListView = nullptr;
}

GtkTreeModel* FileListTable_SetDefault(GtkTreeView* view) {
  FileListStore = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(FileListStore));
  const StringList defaults = getMainConf().GetList("GUI_DefaultPaths");
  const std::string win = kx::WinDir;
  for (std::string path : defaults) {
    if (path.compare(0, win.size(), win) == 0) path.erase(0, win.size());
    InsertRow(FileListStore, TARGET_CHECKED_COLUMN, TRUE, TARGET_PATH_COLUMN, path.c_str(), -1);
  }
  return GTK_TREE_MODEL(FileListStore);
}

GtkTreeView* initFileListTable(const GladeXML* xml) {
  FileListView = GTK_TREE_VIEW(glade_xml_get_widget(const_cast<GladeXML*>(xml), "FileList"));
  if (FileListView == nullptr) return nullptr;
  Table::Column column("File", 0);
  Table::Renderer toggle(Table::Renderer::Toggle, "active", Table::Renderer::PackStartFixed, nullptr, nullptr);
  Table::Renderer icon(Table::Renderer::Pixbuf, "stock_id", Table::Renderer::PackStartFixed, set_func_stock_icon_vb,
                       nullptr);
  Table::Renderer text(Table::Renderer::Text, nullptr, Table::Renderer::PackStartFixed, set_func_text_vb, nullptr);
  column.Add(toggle, TARGET_CHECKED_COLUMN);
  column.Add(icon, TARGET_PATH_COLUMN);
  column.Add(text, TARGET_PATH_COLUMN);
  g_signal_connect(toggle.renderer, "toggled", G_CALLBACK(fileListRowActive_toggle), FileListView);
  gtk_tree_view_append_column(FileListView, column.column);
  FileListTable_SetDefault(FileListView);
  // The view holds the only reference from here on.
  g_object_unref(FileListStore);
  return FileListView;
}

GtkTreeView* GetFileView() { return FileListView; }

void GtkTreeView2FileList(GtkTreeView* view, std::deque<std::string>& list) {
  ForEachCheckedRow(view ? gtk_tree_view_get_model(view) : nullptr, TARGET_CHECKED_COLUMN, TARGET_PATH_COLUMN,
                    [&](GtkTreeIter*, const std::string& path) {
                      list.push_back(path);
                      return RowVisit::Next;
                    });
}

extern "C" int on_AddButton_clicked(GtkWidget*, gpointer) {
  const char* name = OpenFile(kx::WinDirAsFile);
  if (name == nullptr) {
    errno = -1;
    return -1;
  }
  InsertRow(FileListStore, TARGET_CHECKED_COLUMN, TRUE, TARGET_PATH_COLUMN, name, -1);
  return 0;
}

extern "C" int on_DeleteButton_clicked(GtkWidget* view) {
  std::deque<std::string> unused;
  if (FileListStore != nullptr && view != nullptr && GTK_IS_TREE_VIEW(view))
    DeleteButton(FileListStore, GTK_TREE_VIEW(view), unused);
  return 0;
}

extern "C" void fileListRowActive_toggle(GtkCellRendererToggle*, gchar* path, gpointer view) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter row;
  if (model == nullptr || !gtk_tree_model_get_iter_from_string(model, &row, path)) return;
  gboolean checked = FALSE;
  gtk_tree_model_get(model, &row, TARGET_CHECKED_COLUMN, &checked, -1);
  gtk_list_store_set(GTK_LIST_STORE(model), &row, TARGET_CHECKED_COLUMN, !checked, -1);
}
