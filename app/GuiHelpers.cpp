/*
 * Builds tree-view columns from renderer records, fills and walks list stores, and runs the modal
 * file choosers. The choosers share two static holders. RunChooser clears them. The OK and Cancel
 * handlers, connected by name from the description, fill or clear them while gtk_dialog_run is
 * running. The OpenFile, SaveFile and OpenFiles wrappers read them after the run ends, so a
 * returned name is owned here and is overwritten by the next chooser. The remaining helpers find
 * the window a widget belongs to, attach path tooltips and draw the lists' text cell.
 */
#include "GuiHelpers.h"

#include <algorithm>
#include <cstdarg>

#include "FileNames.h"
#include "KxGladeInit.h"
#include "SystemPaths.h"

const GdkColor CellBackground = {0, 65535, 65535, 65535};

GtkCellRenderer* Table::Renderer::GetRenderer(CellRendererType type) {
  switch (type) {
    case Text:
      return gtk_cell_renderer_text_new();
    case Pixbuf:
      return gtk_cell_renderer_pixbuf_new();
    case Progress:
      return gtk_cell_renderer_progress_new();
    case Toggle:
      return gtk_cell_renderer_toggle_new();
  }
  // Reached only for a value outside the enum, such as a cast integer; Column::Add then skips the
  // record because its renderer is null.
  return nullptr;
}

// With neither bit of a pair set, the toolkit's default for that property is kept.
Table::Column::Column(const char* title, unsigned long flags) : flags(flags), column(gtk_tree_view_column_new()) {
  gtk_tree_view_column_set_title(column, title);
  if (flags & ResizableOn) gtk_tree_view_column_set_resizable(column, TRUE);
  if (flags & ResizableOff) gtk_tree_view_column_set_resizable(column, FALSE);
  if (flags & VisibleOn) gtk_tree_view_column_set_visible(column, TRUE);
  if (flags & VisibleOff) gtk_tree_view_column_set_visible(column, FALSE);
  if (flags & ClickableOn) gtk_tree_view_column_set_clickable(column, TRUE);
  if (flags & ClickableOff) gtk_tree_view_column_set_clickable(column, FALSE);
  if (flags & ReorderableOn) gtk_tree_view_column_set_reorderable(column, TRUE);
  if (flags & ReorderableOff) gtk_tree_view_column_set_reorderable(column, FALSE);
}

void Table::Column::Add(Renderer& record, int model_column) {
  if (record.renderer == nullptr) return;
  // The packing bits are tested in this order, so PackEndExpand wins over PackEndFixed, and both
  // win over PackStartFixed, when several are set.
  if (record.flags & Renderer::PackEndExpand) {
    gtk_tree_view_column_pack_end(column, record.renderer, TRUE);
  } else if (record.flags & Renderer::PackEndFixed) {
    gtk_tree_view_column_pack_end(column, record.renderer, FALSE);
  } else if (record.flags & Renderer::PackStartFixed) {
    gtk_tree_view_column_pack_start(column, record.renderer, FALSE);
  } else {
    gtk_tree_view_column_pack_start(column, record.renderer, TRUE);
  }
  // The attribute binding and the data function are independent; a record may give either, both or
  // neither.
  if (record.attribute != nullptr) {
    gtk_tree_view_column_add_attribute(column, record.renderer, record.attribute, model_column);
  }
  if (record.func != nullptr) {
    gtk_tree_view_column_set_cell_data_func(column, record.renderer, record.func, record.data, nullptr);
  }
}

int InsertRow(GtkListStore* store, ...) {
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  va_list values;
  va_start(values, store);
  // Reads (column, value) pairs until the -1 terminator, so every caller must end its list with
  // -1.
  gtk_list_store_set_valist(store, &iter, values);
  va_end(values);
  return 0;
}

void ForEachCheckedRow(GtkTreeModel* model, int checked_column, int name_column,
                       const std::function<RowVisit(GtkTreeIter*, const std::string&)>& visit) {
  GtkTreeIter row;
  // A null model visits nothing.
  bool more = model != nullptr && gtk_tree_model_get_iter_first(model, &row);
  while (more) {
    gboolean checked = FALSE;
    gchar* name = nullptr;
    // `name` is a copy owned by this loop, which is why it is freed on both branches.
    gtk_tree_model_get(model, &row, checked_column, &checked, name_column, &name, -1);
    RowVisit done = RowVisit::Next;
    if (checked && name != nullptr) {
      // Copied before the free so that visit gets a string that outlives the model's value.
      const std::string text = name;
      g_free(name);
      done = visit(&row, text);
    } else {
      g_free(name);
    }
    // RemovedLast ends the walk because `row` no longer points at any row.
    if (done == RowVisit::RemovedLast) return;
    // After Removed, `row` already points at the following row, so it is not advanced a second
    // time.
    if (done == RowVisit::Next) more = gtk_tree_model_iter_next(model, &row);
  }
}

int DeleteButton(GtkListStore* store, GtkTreeView* view, std::deque<std::string>& list) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  // Single mode is forced because gtk_tree_selection_get_selected only works in single or browse
  // mode.
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return 0;
  gchar* text = nullptr;
  // Column 1 holds the name, the same column that set_func_text_vb shows.
  gtk_tree_model_get(model, &iter, 1, &text, -1);
  if (text != nullptr) {
    // Only the first equal entry is erased; any duplicates stay in `list`.
    const auto entry = std::find(list.begin(), list.end(), std::string(text));
    if (entry != list.end()) list.erase(entry);
    g_free(text);
  }
  // The row leaves the store even when it had no text or its text was not in `list`.
  gtk_list_store_remove(store, &iter);
  return 0;
}

// The names the chooser's OK button took last (the first of them apart); owned here.
static gchar* ChosenFileName = nullptr;
// Every name from the last OK; a single-choice run leaves one entry, equal to ChosenFileName.
static std::vector<std::string> ChosenFileNames;

// Takes ownership of `name` and frees the previous one; null empties both holders.
static void SetChosenFileName(gchar* name) {
  g_free(ChosenFileName);
  ChosenFileName = name;
  ChosenFileNames.clear();
  if (name != nullptr) ChosenFileNames.emplace_back(name);
}

static const char* RunChooser(const char* description, const std::string& start, const char* title,
                              bool several = false) {
  // Only the OK button chooses: whatever else ends the run chooses nothing.
  SetChosenFileName(nullptr);
  // `prepare` runs before the dialog is run, so the title, multiple mode and start file are in
  // place when it appears.
  const gint response = RunModalDialog(description, "FileChooserDialog", [&](GtkWidget* dialog) {
    // The title says what the choice is for, not only that a file is opened.
    if (title != nullptr) gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), several);
    if (!start.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start.c_str());
  });
  // A close by the window manager counts as choosing nothing, even if a handler stored a name
  // during the run.
  if (response == GTK_RESPONSE_DELETE_EVENT) SetChosenFileName(nullptr);
  return ChosenFileName;
}

static gboolean OnQueryPathTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                   gpointer full_path) {
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  GtkTreeModel* model = nullptr;
  GtkTreePath* path = nullptr;
  GtkTreeIter row;
  // With no row under the pointer or the keyboard focus, no tooltip is shown.
  if (!gtk_tree_view_get_tooltip_context(view, &x, &y, keyboard, &model, &path, &row)) return FALSE;
  // The user data is the RowPathFunction that ShowPathTooltips passed, cast back to a function
  // pointer.
  const std::string text = reinterpret_cast<RowPathFunction>(full_path)(model, &row);
  if (!text.empty()) {
    // Names keep the file system's bytes; the tooltip shows them as the toolkit would.
    gchar* shown = g_filename_display_name(text.c_str());
    gtk_tooltip_set_text(tooltip, shown);
    g_free(shown);
    gtk_tree_view_set_tooltip_row(view, tooltip, path);
  }
  // The path is set only when the context call succeeds, and it is freed whether or not a tooltip
  // is shown.
  gtk_tree_path_free(path);
  // TRUE shows the tooltip; an empty path text shows none.
  return !text.empty();
}

void ShowPathTooltips(GtkTreeView* view, RowPathFunction full_path) {
  if (view == nullptr) return;
  g_object_set(view, "has-tooltip", TRUE, nullptr);
  // The function pointer travels as user data. Nothing is allocated, so no destroy notify is
  // needed.
  g_signal_connect(view, "query-tooltip", G_CALLBACK(OnQueryPathTooltip), reinterpret_cast<gpointer>(full_path));
}

GtkWindow* WindowOf(GtkWidget* widget) {
  // Each menu hop replaces `widget` with the menu's attach widget, and the loop runs until a real
  // top-level window is found. A menu with no attach widget ends the loop with null.
  while (widget != nullptr) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent != nullptr && GTK_IS_MENU(parent)) {
      widget = gtk_menu_get_attach_widget(GTK_MENU(parent));
      continue;
    }
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    // A widget not yet inside a window returns itself or a non-window as its top level, which
    // gives null here.
    if (top == nullptr || !GTK_IS_WINDOW(top) || !GTK_WIDGET_TOPLEVEL(top)) return nullptr;
    // A menu's own window: the menu it holds hangs from the window wanted.
    if (GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(top)))) {
      widget = gtk_menu_get_attach_widget(GTK_MENU(gtk_bin_get_child(GTK_BIN(top))));
      continue;
    }
    return GTK_WINDOW(top);
  }
  return nullptr;
}

void KeepOver(GtkWidget* window, GtkWidget* widget) {
  if (window == nullptr || !GTK_IS_WINDOW(window)) return;
  GtkWindow* owner = WindowOf(widget);
  // Making the dialog transient for itself is avoided when it is its own owner.
  if (owner == nullptr || GTK_WIDGET(owner) == window) return;
  gtk_window_set_transient_for(GTK_WINDOW(window), owner);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
}

const char* OpenFile(const std::string& start, const char* title) {
  return RunChooser("FileChooserDialog.glade", start, title);
}

std::vector<std::string> OpenFiles(const std::string& start, const char* title) {
  // A null first name means nothing was chosen; otherwise the list filled by the OK handler is
  // copied out.
  if (RunChooser("FileChooserDialog.glade", start, title, true) == nullptr) return {};
  return ChosenFileNames;
}

const char* SaveFile(const std::string& start, const char* title) {
  return RunChooser("SaveFileChooserDialog.glade", start, title);
}

extern "C" int on_OKButton_clicked(GtkWidget* chooser) {
  if (chooser != nullptr && GTK_IS_FILE_CHOOSER(chooser)) {
    // Runs inside gtk_dialog_run. The first name is always stored; in multiple mode the list is
    // then rebuilt from all chosen names, replacing the single entry.
    SetChosenFileName(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    if (gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser))) {
      ChosenFileNames.clear();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      for (GSList* name = names; name != nullptr; name = name->next) {
        ChosenFileNames.emplace_back(static_cast<const char*>(name->data));
        // Each element is a string owned by the caller, so it is freed after copying; the list
        // itself is freed after the loop.
        g_free(name->data);
      }
      g_slist_free(names);
    }
  } else {
    // A call without a chooser counts as choosing nothing.
    SetChosenFileName(nullptr);
  }
  return 0;
}

extern "C" int on_ChooserCancelButton_clicked(GtkWidget*) {
  SetChosenFileName(nullptr);
  return 0;
}

extern "C" int on_EntryDialog_clicked(GtkWidget* entry) {
  // The returned pointer is the shared holder; it is used here before any other chooser can run.
  const char* name = OpenFile(kx::WinDir);
  if (name == nullptr) return -1;
  // A chosen file with no entry to fill still counts as success.
  if (entry == nullptr || !GTK_IS_ENTRY(entry)) return 0;
  // Entries hold UTF-8; a name that does not convert is shown as the toolkit would.
  gchar* shown = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
  // The fallback is used when g_filename_to_utf8 fails and returns null.
  if (shown == nullptr) shown = g_filename_display_name(name);
  gtk_entry_set_text(GTK_ENTRY(entry), shown);
  g_free(shown);
  return 0;
}

void set_func_text_vb(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                      gpointer) {
  gchar* text = nullptr;
  // Column 1 is read whichever column this function is attached to.
  gtk_tree_model_get(model, iter, 1, &text, -1);
  // Names keep the file system's bytes so that they still name the file; they are
  // shown on one line, with what is not printable UTF-8 spelt out.
  const std::string shown = text != nullptr ? kx::DisplayName(text) : std::string();
  g_free(text);
  // Text and background are set on every call because one renderer draws every row of the column.
  g_object_set(renderer, "text", shown.c_str(), "cell-background-gdk", &CellBackground, nullptr);
}
