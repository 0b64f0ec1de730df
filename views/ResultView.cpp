#include "ResultView.h"

#include <glib/gi18n.h>

#include <algorithm>

#include "FreeAside.h"
#include "GuiHelpers.h"
#include "ResultActions.h"
#include "ResultMenu.h"
#include "ResultOrder.h"
#include "ScannerOutput.h"
#include "StatusText.h"
#include "StockIcons.h"

KxResultStore* ResultStore = nullptr;
unsigned int SelectionNumber = 0;
unsigned int SelectedNumber = 0;

namespace {

// The result tree's view, the index of its rows' canonical names, and the
// select-all button.
struct ResultViewState {
  GtkTreeView* tree_view = nullptr;
  ResultIndex index;
  bool select_all = false;
  // Set while the current top-level report was merged into an existing row: the
  // nested reports under it are already there.
  bool merged_report = false;
  GtkWidget* select_all_button = nullptr;
  GtkWidget* select_all_label = nullptr;
  GtkWidget* select_all_icon = nullptr;
};
ResultViewState area;

// The colour of a row that holds a detection.
constexpr const char* kDetectionColour = "#b00000";

}  // namespace

static const ResultRows::Row* RowOf(GtkTreeModel* model, GtkTreeIter* iter) {
  if (ResultStore == nullptr || model != ResultStoreModel(ResultStore)) return nullptr;
  return ResultStoreRow(ResultStore, iter);
}

void set_func_result_mark(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                          gpointer) {
  const ResultRows::Row* row = RowOf(model, iter);
  const ResultRows::Row* top = row;
  while (top != nullptr && top->parent != nullptr) top = top->parent;
  const bool detection = row != nullptr && !FileGone(*top) && HoldsDetection(*row);
  if (GTK_IS_CELL_RENDERER_PIXBUF(renderer)) {
    g_object_set(renderer, "stock-id", detection ? "gtk-dialog-warning" : nullptr, "visible", detection, nullptr);
    return;
  }
  // An archive that holds a detection reads "archive ZIP": the colour says what the
  // words do not.
  g_object_set(renderer, "foreground", kDetectionColour, "foreground-set", detection, "weight",
               detection && row->parent == nullptr ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, "weight-set", detection,
               nullptr);
}

// The status, and beside a cure's outcome what the row had found.
static void set_func_result_status(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model,
                                   GtkTreeIter* iter, gpointer data) {
  const ResultRows::Row* row = RowOf(model, iter);
  if (row != nullptr) {
    const std::string shown = row->former_find.empty()
                                  ? ShownStatus(row->status)
                                  : ShownStatus(row->status) + " (" + ShownStatus(row->former_find) + ")";
    gchar* valid = g_utf8_make_valid(shown.c_str(), static_cast<gssize>(shown.size()));
    g_object_set(renderer, "text", valid, nullptr);
    g_free(valid);
  }
  set_func_result_mark(column, renderer, model, iter, data);
}

static void set_func_result_name(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model,
                                 GtkTreeIter* iter, gpointer data) {
  set_func_text_vb(column, renderer, model, iter, data);
  set_func_result_mark(column, renderer, model, iter, data);
}

GtkWidget* InitResultView(const GladeXML* xml) {
  GtkWidget* view = glade_xml_get_widget(const_cast<GladeXML*>(xml), "ResultView");
  if (view == nullptr || !GTK_IS_TREE_VIEW(view)) return nullptr;
  area.tree_view = GTK_TREE_VIEW(view);

  Table::Column file_column(_("File"), 0);
  Table::Renderer check(Table::Renderer::Toggle, "active", Table::Renderer::PackStartFixed, toggle_data_func,
                        nullptr);
  g_signal_connect(check.renderer, "toggled", G_CALLBACK(fileTreeRowActive_toggle), view);
  file_column.Add(check, RESULT_CHECKED_COLUMN);
  Table::Renderer icon(Table::Renderer::Pixbuf, "stock_id", Table::Renderer::PackStartFixed, set_func_stock_icon_vb,
                       const_cast<char*>("gtk-directory"));
  file_column.Add(icon, RESULT_NAME_COLUMN);
  Table::Renderer name(Table::Renderer::Text, nullptr, Table::Renderer::PackStartFixed, set_func_result_name,
                       nullptr);
  file_column.Add(name, RESULT_NAME_COLUMN);
  // A click on a header sorts by it, a second one the other way round (see ResultStore.cpp).
  gtk_tree_view_column_set_sort_column_id(file_column.column, RESULT_NAME_COLUMN);
  gtk_tree_view_append_column(area.tree_view, file_column.column);

  Table::Column status_column(_("Status"), 0);
  Table::Renderer mark(Table::Renderer::Pixbuf, nullptr, Table::Renderer::PackStartFixed, set_func_result_mark,
                       nullptr);
  g_object_set(mark.renderer, "stock-size", GTK_ICON_SIZE_MENU, nullptr);
  status_column.Add(mark, RESULT_STATUS_COLUMN);
  Table::Renderer status(Table::Renderer::Text, "text", Table::Renderer::PackStartFixed, set_func_result_status,
                         nullptr);
  status_column.Add(status, RESULT_STATUS_COLUMN);
  gtk_tree_view_column_set_sort_column_id(status_column.column, RESULT_STATUS_COLUMN);
  gtk_tree_view_append_column(area.tree_view, status_column.column);

  InitResultMenu(area.tree_view);
  FillResultView(area.tree_view);
  return view;
}

GtkTreeModel* FillResultView(GtkTreeView* view) {
  // A new store starts a new result tree: nothing of an earlier one may merge into it.
  if (ResultStore != nullptr) g_object_unref(ResultStore);
  ResultStore = ResultStoreNew();
  area.index.clear();
  SelectionNumber = 0;
  SelectedNumber = 0;
  area.merged_report = false;
  gtk_tree_view_set_model(view, ResultStoreModel(ResultStore));
  return ResultStoreModel(ResultStore);
}

GtkTreeView* GetResultTreeView() { return area.tree_view; }

bool FindResult(const std::string& name) { return area.index.count(ResultIter(RealPath(name))) != 0; }

bool ResultListPush(const std::string& name) { return area.index.insert(ResultIter(RealPath(name))).second; }

void ResultListDelete(const std::string& name) { area.index.erase(ResultIter(RealPath(name))); }

void ResultListClear() {
  auto* old = new ResultIndex();
  old->swap(area.index);
  FreeAside([old] { delete old; });
}

void ResultViewClear() {
  if (ResultStore != nullptr) {
    // A view follows removed rows one by one, at a cost that adds up to a stall with
    // many rows: it lets go of them all at once instead, and takes the empty store.
    if (area.tree_view != nullptr) gtk_tree_view_set_model(area.tree_view, nullptr);
    ResultDeleteAfterClear(ResultStoreClear(ResultStore));
    if (area.tree_view != nullptr) gtk_tree_view_set_model(area.tree_view, ResultStoreModel(ResultStore));
  }
  SelectAllButtonSet(false);
  SelectionNumber = 0;
  SelectionUnSet();
  ResultListClear();
}

// Whether `status` names what was found ("infected with X"), rather than what a
// cure did about it ("incurable", "cured!", "deleted!").
static bool NamesAFind(std::string_view status) {
  const std::string_view incurable = PhraseText(OutputPhrase::Incurable);
  return IsDetectionStatus(status) && status.substr(0, incurable.size()) != incurable;
}

static void ChangeCanonical(const std::string& canonical, const std::string& status) {
  if (ResultStore == nullptr) return;
  // A copy: setting a status may run handlers, and the list belongs to the store.
  const std::vector<ResultRows::Row*> rows = ResultStoreRows(ResultStore).WithCanonical(canonical);
  for (ResultRows::Row* row : rows) {
    // The threat's name stays in sight after a cure's outcome replaced it.
    if (NamesAFind(status))
      row->former_find.clear();
    else if (NamesAFind(row->status))
      row->former_find = row->status;
    ResultStoreSetStatus(ResultStore, row, status);
  }
}

void ChangeResult(const std::string& name, const std::string& status) { ChangeCanonical(RealPath(name), status); }

static void RefreshCanonicalIdentity(const std::string& canonical, const kx::FileStamp& scanned) {
  if (ResultStore == nullptr) return;
  for (ResultRows::Row* row : ResultStoreRows(ResultStore).WithCanonical(canonical))
    row->identity = IdentifyReportedFile(row->name, scanned);
}

void RefreshResultIdentity(const std::string& name, const kx::FileStamp& scanned) {
  RefreshCanonicalIdentity(RealPath(name), scanned);
}

void SelectionNumberInc() { ++SelectionNumber; }

void SelectionSet(unsigned int n) {
  SelectedNumber = n;
  UpdateResultButtons();
}

void SelectionUnSet() {
  SelectedNumber = 0;
  UpdateResultButtons();
}

void ChangeSelectionAllFiles(bool checked) {
  if (ResultStore == nullptr) return;
  unsigned int count = 0;
  unsigned int selected = 0;
  const ResultRows& rows = ResultStoreRows(ResultStore);
  for (ResultRows::Row* row = rows.TopLevel(0); row != nullptr; row = rows.Next(row)) {
    // "Select all" takes the detections: a row that reports a problem (a file that
    // could not be read, a check cut short) is most likely a clean file, which
    // Delete must not remove unasked. Such a row can still be checked by hand, and
    // one checked so stays checked.
    const bool check = checked && (row->checked || HoldsDetection(*row));
    ResultStoreSetChecked(ResultStore, row, check);
    ++count;
    if (check) ++selected;
  }
  SelectionNumber = count;
  if (selected != 0) {
    SelectionSet(selected);
  } else {
    SelectionUnSet();
  }
}

void fileTreeRowActive_toggle(GtkCellRendererToggle*, gchar* path, gpointer view) {
  if (view == nullptr || path == nullptr || ResultStore == nullptr) return;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  if (model != ResultStoreModel(ResultStore)) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(model, &iter, path)) return;
  ResultRows::Row* row = ResultStoreRow(ResultStore, &iter);
  // Nested rows have no check box.
  if (row == nullptr || row->parent != nullptr) return;

  const bool checked = !row->checked;
  if (checked) {
    ++SelectedNumber;
  } else if (SelectedNumber > 0) {
    --SelectedNumber;
  }
  if (SelectedNumber != 0) {
    if (SelectedNumber == SelectionNumber) SelectAllButtonSet(true);
  } else {
    SelectAllButtonSet(false);
  }
  UpdateResultButtons();
  ResultStoreSetChecked(ResultStore, row, checked);
}

void toggle_data_func(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                      gpointer) {
  GtkTreeIter parent;
  g_object_set(renderer, "visible", !gtk_tree_model_iter_parent(model, &parent, iter), nullptr);
}

void set_func_stock_icon_vb(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                            gpointer) {
  gchar* name = nullptr;
  gtk_tree_model_get(model, iter, RESULT_NAME_COLUMN, &name, -1);
  if (name == nullptr) return;
  const std::string icon = File2IconName(name);
  g_free(name);
  if (icon.empty()) return;
  g_object_set(renderer, "stock-id", icon.c_str(), "cell-background-gdk", &CellBackground, nullptr);
}

void SelectAllButtonInit(const GladeXML* xml) {
  GladeXML* glade = const_cast<GladeXML*>(xml);
  area.select_all_button = glade_xml_get_widget(glade, "SelectAllButton");
  area.select_all_label = glade_xml_get_widget(glade, "SelectAllButtonLabel");
  area.select_all_icon = glade_xml_get_widget(glade, "SelectAllButtonIcon");
  // As wide as the longer of its two texts, so that the buttons beside it stay put
  // when it changes.
  if (area.select_all_label != nullptr) {
    const glong width = std::max(g_utf8_strlen(_("Select all"), -1), g_utf8_strlen(_("Select none"), -1));
    gtk_label_set_width_chars(GTK_LABEL(area.select_all_label), static_cast<gint>(width));
  }
}

void SelectAllButtonSet(bool state) {
  area.select_all = state;
  if (area.select_all_icon != nullptr) {
    gtk_image_set_from_stock(GTK_IMAGE(area.select_all_icon), state ? "gtk-go-down" : "gtk-go-up",
                             GTK_ICON_SIZE_BUTTON);
  }
  if (area.select_all_label != nullptr) {
    gtk_label_set_text(GTK_LABEL(area.select_all_label), state ? _("Select none") : _("Select all"));
  }
}

void SelectAllButtonSensentive(bool sensitive) {
  if (area.select_all_button != nullptr) gtk_widget_set_sensitive(area.select_all_button, sensitive);
}

extern "C" int on_SelectAllButton_clicked(GtkWidget*, gpointer) {
  SelectAllButtonSet(!area.select_all);
  ChangeSelectionAllFiles(area.select_all);
  return 0;
}

bool AddItem(KxResultStore* store, GtkTreeIter* row, GtkTreeIter* parent, const std::string& name,
             const std::string& status, bool show_basename, const kx::FileStamp* scanned) {
  if (store == nullptr || row == nullptr) return false;
  std::string shown = name;
  if (show_basename) {
    gchar* base = g_path_get_basename(name.c_str());
    shown = base;
    g_free(base);
  }
  if (parent == nullptr) {
    const std::string canonical = RealPath(name);
    if (area.index.count(ResultIter(canonical)) != 0) {
      area.merged_report = true;
      ChangeCanonical(canonical, status);
      if (scanned != nullptr) RefreshCanonicalIdentity(canonical, *scanned);
      return true;
    }
    area.merged_report = false;
    // ChangeResult matches a row by its shown name, so that is the form it keeps.
    ResultRows::Row* added = ResultStoreAppend(store, nullptr, false, shown, status,
                                               show_basename ? RealPath(shown) : canonical);
    // Delete acts on this very file later, or on none: the one the scanner read,
    // or, from a scanner that does not tell, the one the name leads to now.
    added->identity = scanned != nullptr ? IdentifyReportedFile(shown, *scanned) : IdentifyReportedFile(shown);
    ResultStoreIter(store, added, row);
    SelectionNumberInc();
    area.index.insert(ResultIter(canonical));
    UpdateResultButtons();
    return true;
  }

  if (area.merged_report) return true;
  ResultRows::Row* parent_row = ResultStoreRow(store, parent);
  // The parent may be gone: cleared or deleted while the scanner still reported.
  if (parent_row == nullptr) return false;
  ResultRows::Row* added = ResultStoreAppend(store, parent_row, false, shown, status, std::string());
  ResultStoreIter(store, added, row);
  return true;
}

bool ResultRowRemove(GtkTreeIter* iter) {
  if (ResultStore == nullptr) return false;
  ResultRows::Row* row = ResultStoreRow(ResultStore, iter);
  if (row == nullptr || row->parent != nullptr) return false;
  const std::string canonical = row->canonical;
  const bool checked = row->checked;
  ResultRows::Row* following = ResultStoreRemove(ResultStore, row);
  // The row's own canonical form, not one worked out again now that the file
  // is gone: a name through a symbolic link no longer resolves as it did.
  if (ResultStoreRows(ResultStore).WithCanonical(canonical).empty()) area.index.erase(ResultIter(canonical));
  if (SelectionNumber > 0) --SelectionNumber;
  if (checked && SelectedNumber > 0) --SelectedNumber;
  if (following == nullptr) {
    iter->stamp = 0;
    return false;
  }
  ResultStoreIter(ResultStore, following, iter);
  return true;
}
