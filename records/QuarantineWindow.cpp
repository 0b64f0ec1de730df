/*
 * Lists the files in the user's quarantine and acts on those chosen: restore in place or under a
 * new name, delete for good, or send a copy for analysis. The file-level state `shown` holds the
 * widgets while the window exists; OnDestroy resets it, so ShowQuarantineWindow builds a new
 * window on the next call and RefreshQuarantineWindow does nothing meanwhile. Every action ends in
 * FillList, which re-reads the items, refills the list and the count line and, through
 * UpdateButtons, sets which buttons can be pressed. Without a store the list is empty and the
 * count line says why.
 */
#include "QuarantineWindow.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "FileNames.h"
#include "GuiHelpers.h"
#include "Messages.h"
#include "RecordText.h"
#include "RecordWindow.h"
#include "RestoreItem.h"
#include "Support.h"
#include "UserRecords.h"

namespace {

// IdColumn, TimeColumn, BytesColumn and PathColumn are not shown as text: they give the item, the
// sort keys of the date and size columns, and the tooltip. ColumnCount must stay last, as it sizes
// the store.
enum Column { IdColumn, NameColumn, FolderColumn, ThreatColumn, DateColumn, SizeColumn, TimeColumn, BytesColumn,
              PathColumn, ColumnCount };

struct QuarantineWindowState {
  GtkWidget* window = nullptr;
  GtkListStore* list = nullptr;
  GtkTreeView* view = nullptr;
  GtkWidget* count = nullptr;
  GtkWidget* restore = nullptr;
  GtkWidget* restore_as = nullptr;
  GtkWidget* remove = nullptr;
  GtkWidget* send = nullptr;
};
QuarantineWindowState shown;

// Each chosen row yields its item id; a path that no longer leads to a row is skipped. The list
// and each path in it are freed here.
std::vector<std::int64_t> SelectedIds() {
  std::vector<std::int64_t> ids;
  GtkTreeModel* model = nullptr;
  GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(shown.view), &model);
  for (GList* at = paths; at != nullptr; at = at->next) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(at->data))) {
      gint64 id = 0;
      gtk_tree_model_get(model, &iter, IdColumn, &id, -1);
      ids.push_back(id);
    }
  }
  g_list_foreach(paths, reinterpret_cast<GFunc>(gtk_tree_path_free), nullptr);
  g_list_free(paths);
  return ids;
}

void UpdateButtons() {
  // Restore and Delete act on each chosen item in turn, so any number above 0 will do.
  const std::size_t selected = SelectedIds().size();
  gtk_widget_set_sensitive(shown.restore, selected > 0);
  gtk_widget_set_sensitive(shown.remove, selected > 0);
  // One file at a time: each needs a name of its own, or goes in a mail of its own.
  gtk_widget_set_sensitive(shown.restore_as, selected == 1);
  gtk_widget_set_sensitive(shown.send, selected == 1);
}

void FillList() {
  kx::quarantine::Store* store = kx::records::UserStore();
  const std::vector<kx::quarantine::Item> items = store != nullptr ? store->Items() : std::vector<kx::quarantine::Item>{};
  // Filled while detached from the view: ten thousand rows then take no redraws.
  g_object_ref(shown.list);
  gtk_tree_view_set_model(shown.view, nullptr);
  // Unsorted while filled (the items come newest first already), sorted once after.
  gint sort_column = 0;
  GtkSortType sort_order = GTK_SORT_DESCENDING;
  // The user's sort, chosen by a column header, is remembered and set again after the fill; a list
  // sorted by size is filled unsorted, then sorted once by BytesColumn.
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(shown.list), &sort_column, &sort_order);
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(shown.list), GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID,
                                       GTK_SORT_ASCENDING);
  gtk_list_store_clear(shown.list);
  for (const kx::quarantine::Item& item : items) {
    const kx::records::ItemText text = kx::records::TextOfItem(item);
    GtkTreeIter iter;
    // The date and size columns sort by the seconds and bytes stored beside their text, so 900
    // bytes comes before 1200 whatever the text shows.
    gtk_list_store_insert_with_values(shown.list, &iter, -1, IdColumn, static_cast<gint64>(item.id), NameColumn,
                                      text.name.c_str(), FolderColumn, text.folder.c_str(), ThreatColumn,
                                      text.threat.c_str(), DateColumn, text.date.c_str(), SizeColumn,
                                      text.size.c_str(), TimeColumn, static_cast<gint64>(item.quarantined_at),
                                      BytesColumn, static_cast<gint64>(item.size), PathColumn,
                                      kx::DisplayName(item.original_path).c_str(), -1);
  }
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(shown.list), sort_column, sort_order);
  gtk_tree_view_set_model(shown.view, GTK_TREE_MODEL(shown.list));
  g_object_unref(shown.list);
  // The plural form follows the number of items: 1 gives "1 file in the quarantine", 3 "3 files in
  // the quarantine".
  gchar* count = g_strdup_printf(
      ngettext("%u file in the quarantine", "%u files in the quarantine", static_cast<unsigned long>(items.size())),
      static_cast<unsigned>(items.size()));
  const std::string refused = std::string(_("The quarantine cannot be used.")) + " " + kx::records::UserStoreProblem();
  // Without a store the line gives the reason from UserStoreProblem instead of the count.
  gtk_label_set_text(GTK_LABEL(shown.count), store != nullptr ? count : refused.c_str());
  g_free(count);
  UpdateButtons();
}

void OnRestore(GtkWidget*, gpointer) {
  kx::quarantine::Store* store = kx::records::UserStore();
  if (store == nullptr) return;
  // Each chosen item is restored in turn; the list is read anew once, after all.
  for (const std::int64_t id : SelectedIds()) kx::records::RestoreItem(*store, id);
  FillList();
}

void OnRestoreAs(GtkWidget*, gpointer) {
  kx::quarantine::Store* store = kx::records::UserStore();
  const std::vector<std::int64_t> ids = SelectedIds();
  if (store == nullptr || ids.size() != 1) return;
  kx::records::RestoreItemAs(*store, ids.front());
  FillList();
}

void OnRemove(GtkWidget*, gpointer) {
  kx::quarantine::Store* store = kx::records::UserStore();
  const std::vector<std::int64_t> ids = SelectedIds();
  if (store == nullptr || ids.empty()) return;
  // Cancel is the default, and closing the dialog gives no OK either, so only the Delete button
  // goes on.
  GtkWidget* ask = gtk_message_dialog_new(
      GTK_WINDOW(shown.window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
      ngettext("Delete %u file for good?", "Delete %u files for good?", static_cast<unsigned long>(ids.size())),
      static_cast<unsigned>(ids.size()));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s",
                                           _("They cannot be restored afterwards."));
  gtk_dialog_add_buttons(GTK_DIALOG(ask), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_DELETE, GTK_RESPONSE_OK,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const bool confirmed = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(ask);
  if (!confirmed) return;
  std::string failures;
  // A failure does not stop the rest: each adds its error text on a line of its own, and one
  // message lists them all.
  for (const std::int64_t id : ids) {
    int error = 0;
    if (!store->Remove(id, &error)) failures += std::string("\n") + g_strerror(error);
  }
  if (!failures.empty()) ShowMessage(GTK_MESSAGE_ERROR, _("Some files could not be deleted:") + failures);
  FillList();
}

// The copy sent goes after the mail program has taken it: a mail program reads its
// attachment when it opens, and a live sample must not stay lying about.
gboolean RemoveSentCopy(gpointer data) {
  // Owns the heap string it is given, by the timer or by OnSend directly, and frees it. Every
  // entry of the folder is unlinked before the folder itself is removed, as rmdir takes only an
  // empty folder; returning FALSE makes the timer fire once.
  auto* dir = static_cast<std::string*>(data);
  const std::string file_dir = *dir;
  GDir* listing = g_dir_open(file_dir.c_str(), 0, nullptr);
  if (listing != nullptr) {
    while (const gchar* name = g_dir_read_name(listing)) g_unlink(kx::JoinPath(file_dir, name).c_str());
    g_dir_close(listing);
  }
  g_rmdir(file_dir.c_str());
  delete dir;
  return FALSE;
}

void OnSend(GtkWidget* button, gpointer) {
  kx::quarantine::Store* store = kx::records::UserStore();
  const std::vector<std::int64_t> ids = SelectedIds();
  if (store == nullptr || ids.size() != 1) return;
  const std::optional<kx::quarantine::Item> item = store->Find(ids.front());
  if (!item) return;
  // The copy goes to a private folder of its own, under its own name, so that the
  // analysts see what it was called.
  std::string dir = kx::JoinPath(getMainConf().GetValueS("GUI_TempPath"), "send-XXXXXX");
  // g_mkdtemp_full writes over the XXXXXX in the string's own buffer, so dir then names the new
  // folder, made 0700.
  if (g_mkdtemp_full(dir.data(), 0700) == nullptr) {
    ShowMessage(GTK_MESSAGE_ERROR, std::string(_("The file could not be sent: ")) + g_strerror(errno));
    return;
  }
  // Each send has its own folder, so the original's base name cannot clash with another copy.
  const std::string copy = kx::JoinPath(dir, kx::BaseName(item->original_path));
  int error = 0;
  // CopyOut writes a new 0600 file checked against the item's SHA-256; when it fails the new
  // folder is removed at once.
  if (!store->CopyOut(item->id, copy, &error)) {
    ShowMessage(GTK_MESSAGE_ERROR, std::string(_("The file could not be sent: ")) + g_strerror(error));
    RemoveSentCopy(new std::string(dir));
    return;
  }
  // When SendFileForAnalysis calls back, removal of the folder is put off by 60 seconds, giving
  // the mail program time to read the attachment.
  SendFileForAnalysis(copy, button, [dir] { g_timeout_add_seconds(60, RemoveSentCopy, new std::string(dir)); });
}

void OnDestroy(GtkWidget*, gpointer) { shown = QuarantineWindowState(); }

// The text of the tooltip: the full original path stored in PathColumn; an empty cell gives an
// empty string.
std::string FullPath(GtkTreeModel* model, GtkTreeIter* row) {
  gchar* path = nullptr;
  gtk_tree_model_get(model, row, PathColumn, &path, -1);
  std::string result = path != nullptr ? path : "";
  g_free(path);
  return result;
}

// Columns of a fixed width (the user may still drag them): the view then need not
// measure ten thousand rows before it draws the first.
void AddColumn(const char* title, int text_column, int sort_column, int width) {
  // text_column is what the column shows, sort_column what a click on its header sorts by; they
  // differ for the date and the size.
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(title, renderer, "text", text_column, nullptr);
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(column, width);
  gtk_tree_view_column_set_resizable(column, TRUE);
  gtk_tree_view_column_set_sort_column_id(column, sort_column);
  gtk_tree_view_append_column(shown.view, column);
}

void MakeWindow(GtkWidget* from) {
  using namespace kx::records;
  GtkWidget* box = NewRecordWindow(&shown.window, "QuarantineWindow", _("Quarantine"), 760, 420, from,
                                   G_CALLBACK(OnDestroy));
  GtkWidget* about = gtk_label_new(
      _("Files that were deleted are kept here, encoded so that nothing runs them, until you restore them or they "
        "are deleted for good."));
  gtk_label_set_line_wrap(GTK_LABEL(about), TRUE);
  gtk_misc_set_alignment(GTK_MISC(about), 0, 0.5);
  gtk_box_pack_start(GTK_BOX(box), about, FALSE, FALSE, 0);

  shown.list = gtk_list_store_new(ColumnCount, G_TYPE_INT64, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                  G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT64, G_TYPE_INT64, G_TYPE_STRING);
  // Newest first, as the user looks for what the last check took away.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(shown.list), TimeColumn, GTK_SORT_DESCENDING);
  // After the unref the view holds the only reference to the store, which FillList relies on.
  shown.view = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(shown.list)));
  g_object_unref(shown.list);
  gtk_widget_set_name(GTK_WIDGET(shown.view), "QuarantineList");
  AddColumn(_("Name"), NameColumn, NameColumn, 150);
  AddColumn(_("Folder"), FolderColumn, FolderColumn, 200);
  AddColumn(_("Threat"), ThreatColumn, ThreatColumn, 170);
  AddColumn(_("Quarantined"), DateColumn, TimeColumn, 130);
  AddColumn(_("Size"), SizeColumn, BytesColumn, 80);
  gtk_tree_view_set_fixed_height_mode(shown.view, TRUE);
  // Several rows may be chosen at once, for Restore and Delete.
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(shown.view), GTK_SELECTION_MULTIPLE);
  g_signal_connect(gtk_tree_view_get_selection(shown.view), "changed", G_CALLBACK(+[](GtkTreeSelection*, gpointer) {
                     UpdateButtons();
                   }),
                   nullptr);
  ShowPathTooltips(shown.view, FullPath);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(shown.view), TRUE, TRUE, 0);

  shown.count = gtk_label_new("");
  gtk_widget_set_name(shown.count, "QuarantineCount");
  gtk_misc_set_alignment(GTK_MISC(shown.count), 0, 0.5);
  gtk_box_pack_start(GTK_BOX(box), shown.count, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(box),
                     DaysRow(_("_Keep files in the quarantine for this many days (0: for ever):"), "QuarantineDaysSpin",
                             "GUI_QuarantineDays"),
                     FALSE, FALSE, 0);
  shown.restore = NamedButton("QuarantineRestoreButton", _("_Restore"), G_CALLBACK(OnRestore));
  shown.restore_as = NamedButton("QuarantineRestoreAsButton", _("Restore _as…"), G_CALLBACK(OnRestoreAs));
  shown.send = NamedButton("QuarantineSendButton", _("_Send for analysis"), G_CALLBACK(OnSend));
  shown.remove = NamedButton("QuarantineDeleteButton", _("_Delete for good"), G_CALLBACK(OnRemove));
  gtk_box_pack_start(GTK_BOX(box),
                     ButtonRow({shown.restore, shown.restore_as, shown.send, shown.remove,
                                CloseButton("QuarantineCloseButton", shown.window)}),
                     FALSE, FALSE, 0);
}

}  // namespace

void ShowQuarantineWindow(GtkWidget* from) {
  if (shown.window == nullptr) {
    // What the user set to keep is applied before the list is shown.
    kx::records::CleanUpRecords(static_cast<std::int64_t>(std::time(nullptr)));
    MakeWindow(from);
  }
  // The list is read anew on every call, also when the window was already open.
  FillList();
  gtk_widget_show_all(shown.window);
  gtk_window_present(GTK_WINDOW(shown.window));
}

void RefreshQuarantineWindow() {
  if (shown.window != nullptr) FillList();
}

extern "C" int on_QuarantineItem_activate(GtkWidget* item, gpointer) {
  ShowQuarantineWindow(item);
  return 0;
}

// The button opens the same window as the menu item, with the button as `from`.
extern "C" int on_QuarantineButton_clicked(GtkWidget* button, gpointer) {
  ShowQuarantineWindow(button);
  return 0;
}
