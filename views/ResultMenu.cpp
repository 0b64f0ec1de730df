/*
 * Adds the result view's mouse actions: a double-click opens the folder holding the file, a
 * right-click opens a menu with Open folder and Copy path, and each row's tooltip shows its path.
 * Every action first finds the row in the view's model and turns it into a path with RowFilePath.
 * The path of an archive member is its top-level row's name, so members lead to the archive on
 * disk. Each menu item stores a copy of its path and frees it when the item is destroyed.
 */
#include "ResultMenu.h"

#include <glib/gi18n.h>

#include "GuiHelpers.h"
#include "Launch.h"
#include "Messages.h"
#include "ResultView.h"
#include "SystemPaths.h"

// Climbs parent links to the top-level row. A name without a leading slash is appended to
// kx::WinDir as is, with no separator added, so a relative "a/b" becomes WinDir followed by "a/b".
std::string RowFilePath(const ResultRows::Row& row) {
  const ResultRows::Row* top = &row;
  while (top->parent != nullptr) top = top->parent;
  // Relative names are the scanner's, relative to the working directory.
  return !top->name.empty() && top->name[0] == '/' ? top->name : std::string(kx::WinDir) + top->name;
}

namespace {

// The tooltip names the file on disk: for a member of an archive, the archive.
std::string ResultRowPath(GtkTreeModel* model, GtkTreeIter* iter) {
  // Any model other than the result store's gives no tooltip.
  if (ResultStore == nullptr || model != ResultStoreModel(ResultStore)) return std::string();
  const ResultRows::Row* row = ResultStoreRow(ResultStore, iter);
  return row != nullptr ? RowFilePath(*row) : std::string();
}

const ResultRows::Row* RowAt(GtkTreeView* view, GtkTreePath* path) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  // Gives null when the path names no row of the result store's model.
  if (ResultStore == nullptr || model != ResultStoreModel(ResultStore) || !gtk_tree_model_get_iter(model, &iter, path))
    return nullptr;
  return ResultStoreRow(ResultStore, &iter);
}

void OpenContainingFolder(const std::string& file) {
  gchar* folder = g_path_get_dirname(file.c_str());
  const std::string where = folder;
  g_free(folder);
  // The callback captures the folder by value, so it keeps its own copy. If no program works, it
  // shows the error along with the path, so the user can copy it.
  LaunchUntilOneWorks({{"xdg-open", where}}, nullptr, [where](const std::string& why) {
    gchar* text = g_strdup_printf(_("No program could open the folder (%s)\nIts path:"), why.c_str());
    ShowMessageToCopy(GTK_MESSAGE_ERROR, text, where);
    g_free(text);
  });
}

void CopyPath(const std::string& file) {
  // The clipboard takes UTF-8: a name in another encoding goes as the toolkit shows it.
  gchar* text = g_filename_to_utf8(file.c_str(), -1, nullptr, nullptr, nullptr);
  // If the name cannot be converted to UTF-8, the display form is used instead, which may not be
  // the exact bytes.
  if (text == nullptr) text = g_filename_display_name(file.c_str());
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
  // The path goes to both the clipboard and the primary selection, so Ctrl+V and middle-click both
  // paste it.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text, -1);
  g_free(text);
}

void OnRowActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer) {
  if (const ResultRows::Row* row = RowAt(view, path)) OpenContainingFolder(RowFilePath(*row));
}

// The menu's items act on the path they were made for.
void OnOpenFolder(GtkMenuItem* item, gpointer) {
  // The path comes from the copy that MenuItem attached to this item.
  OpenContainingFolder(static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kx-path")));
}
void OnCopyPath(GtkMenuItem* item, gpointer) {
  CopyPath(static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kx-path")));
}

GtkWidget* MenuItem(const char* label, const std::string& file, void (*activate)(GtkMenuItem*, gpointer)) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // The copied path lives as long as the item and is freed with g_free when the item is destroyed.
  g_object_set_data_full(G_OBJECT(item), "kx-path", g_strdup(file.c_str()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(activate), nullptr);
  return item;
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // Only a single press of the right button opens the menu. Double-click events and other buttons
  // return FALSE and go to the default handler.
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) return FALSE;
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  GtkTreePath* path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(view, static_cast<gint>(event->x), static_cast<gint>(event->y), &path, nullptr,
                                     nullptr, nullptr))
    return FALSE;
  // The row under the pointer is selected, so the row the menu acts on is highlighted.
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
  const ResultRows::Row* row = RowAt(view, path);
  gtk_tree_path_free(path);
  // FALSE lets the view handle the click as usual.
  if (row == nullptr) return FALSE;
  const std::string file = RowFilePath(*row);
  GtkWidget* menu = gtk_menu_new();
  gtk_widget_set_name(menu, "ResultRowMenu");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItem(_("_Open the containing folder"), file, OnOpenFolder));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItem(_("_Copy the path"), file, OnCopyPath));
  gtk_widget_show_all(menu);
  // The menu goes once it has been used or dismissed.
  g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Passing the event's button and time lets the menu track the press that opened it.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
  return TRUE;
}

}  // namespace

void InitResultMenu(GtkTreeView* view) {
  g_signal_connect(view, "row-activated", G_CALLBACK(OnRowActivated), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
  ShowPathTooltips(view, ResultRowPath);
}
