/*
 * Shows the user's store's history in two lists: choosing a run in the upper list fills the lower
 * one with that run's rows, marking those whose file now sits in the quarantine. All functions
 * share the file-level state `shown`, which holds the widgets while the window exists and is reset
 * when it is destroyed, so a later ShowHistoryWindow builds it anew. A refresh runs FillRuns, then
 * FillRows, then UpdateButtons, so the runs, the rows and the buttons stay in step.
 */
#include "HistoryWindow.h"

#include <glib/gi18n.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "FileNames.h"
#include "GuiHelpers.h"
#include "Launch.h"
#include "Messages.h"
#include "RecordText.h"
#include "RecordWindow.h"
#include "RestoreItem.h"
#include "StatusText.h"
#include "Support.h"
#include "UserRecords.h"

namespace {

// RunIdColumn, StartTimeColumn and LogColumn are stored but given no view column; RunColumnCount
// must stay last, as it sizes the store.
enum RunColumn { RunIdColumn, StartedColumn, KindColumn, TargetsColumn, FoundColumn, EndingColumn, StartTimeColumn,
                 LogColumn, RunColumnCount };
// RowItemColumn holds the row's quarantine item id, 0 for none; it is not shown, but it decides
// whether Restore can be pressed.
enum RowColumn { RowNameColumn, RowStatusColumn, RowItemColumn, RowPlaceColumn, RowColumnCount };

struct HistoryWindowState {
  GtkWidget* window = nullptr;
  GtkListStore* runs = nullptr;
  GtkTreeView* run_view = nullptr;
  GtkListStore* rows = nullptr;
  GtkTreeView* row_view = nullptr;
  GtkWidget* restore = nullptr;
  GtkWidget* show_log = nullptr;
};
HistoryWindowState shown;

// Reads the id and log file of the chosen run; false, leaving both untouched, when no run is
// chosen. A NULL log cell reads as empty.
bool SelectedRun(std::int64_t* id, std::string* log) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(shown.run_view), &model, &iter)) return false;
  gint64 run = 0;
  gchar* file = nullptr;
  gtk_tree_model_get(model, &iter, RunIdColumn, &run, LogColumn, &file, -1);
  *id = run;
  *log = file != nullptr ? file : "";
  g_free(file);
  return true;
}

std::int64_t SelectedItem() {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(shown.row_view), &model, &iter)) return 0;
  gint64 item = 0;
  gtk_tree_model_get(model, &iter, RowItemColumn, &item, -1);
  return item;
}

// Show log needs a chosen run with a log file; Restore needs a chosen row whose file is in the
// quarantine.
void UpdateButtons() {
  std::int64_t run = 0;
  std::string log;
  const bool selected = SelectedRun(&run, &log);
  gtk_widget_set_sensitive(shown.show_log, selected && !log.empty());
  gtk_widget_set_sensitive(shown.restore, SelectedItem() != 0);
}

// The rows of the chosen run; those whose file is in the quarantine now, put there
// by that run or by a Delete of its rows, can be restored.
void FillRows() {
  gtk_list_store_clear(shown.rows);
  std::int64_t run = 0;
  std::string log;
  kx::quarantine::Store* store = kx::records::UserStore();
  // Without a store or a chosen run the rows stay empty.
  if (store != nullptr && SelectedRun(&run, &log)) {
    // Maps the original path of each item this run put in the quarantine to its id. Items come
    // newest first and emplace keeps the first entry, so a path quarantined twice maps to its
    // newest item.
    std::map<std::string, std::int64_t> in_quarantine;
    for (const kx::quarantine::Item& item : store->Items())
      if (item.run_id == run) in_quarantine.emplace(item.original_path, item.id);
    // The view holds the only reference to the store (NewList gave up its own), so one is held
    // here while the view lets go; filling a detached store spares a redraw per row.
    g_object_ref(shown.rows);
    gtk_tree_view_set_model(shown.row_view, nullptr);
    for (const kx::quarantine::RunRow& row : store->RunRows(run)) {
      std::int64_t item = row.quarantine_id;
      const bool nested = !row.name.empty() && row.name[0] == '>';
      // A row with no item recorded is looked up by its reported path; rows of archive members,
      // marked by a leading '>', never are.
      if (item == 0 && !nested) {
        const auto found = in_quarantine.find(kx::ReportedPath(row.name));
        if (found != in_quarantine.end()) item = found->second;
      }
      std::string status = ShownStatus(row.status);
      // The threat is added only when it differs from the status: status S with threat T reads "S
      // (T)".
      if (!row.threat.empty() && row.threat != row.status) status += " (" + ShownStatus(row.threat) + ")";
      // A member of an archive reads as the result tree shows it: indented below
      // its archive, without the scanner's depth marks.
      const std::size_t depth = nested ? row.name.find_first_not_of('>') : 0;
      const std::string name = depth == std::string::npos
                                   ? kx::DisplayName(row.name)
                                   : std::string(2 * depth, ' ') + kx::DisplayName(row.name.substr(depth));
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(shown.rows, &iter, -1, RowNameColumn, name.c_str(),
                                        RowStatusColumn, kx::DisplayName(status).c_str(), RowItemColumn,
                                        static_cast<gint64>(item), RowPlaceColumn,
                                        item != 0 ? _("in the quarantine") : "", -1);
    }
    gtk_tree_view_set_model(shown.row_view, GTK_TREE_MODEL(shown.rows));
    g_object_unref(shown.rows);
  }
  UpdateButtons();
}

// Remembers the chosen run by its id, since clearing the store drops the selection, and chooses it
// again if it is still listed.
void FillRuns() {
  std::int64_t chosen = 0;
  std::string log;
  const bool had_choice = shown.run_view != nullptr && SelectedRun(&chosen, &log);
  gtk_list_store_clear(shown.runs);
  kx::quarantine::Store* store = kx::records::UserStore();
  if (store != nullptr) {
    for (const kx::quarantine::Run& run : store->Runs()) {
      const kx::records::RunText text = kx::records::TextOfRun(run);
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(shown.runs, &iter, -1, RunIdColumn, static_cast<gint64>(run.id),
                                        StartedColumn, text.started.c_str(), KindColumn, text.kind.c_str(),
                                        TargetsColumn, text.targets.c_str(), FoundColumn, text.found.c_str(),
                                        EndingColumn, text.ending.c_str(), StartTimeColumn,
                                        static_cast<gint64>(run.started), LogColumn, run.log_file.c_str(), -1);
      if (had_choice && run.id == chosen)
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(shown.run_view), &iter);
    }
  }
  FillRows();
}

// Only the rows are refilled: a restore changes what the Now column shows, not the runs.
void OnRestore(GtkWidget*, gpointer) {
  kx::quarantine::Store* store = kx::records::UserStore();
  const std::int64_t item = SelectedItem();
  if (store == nullptr || item == 0) return;
  kx::records::RestoreItem(*store, item);
  FillRows();
}

void OnShowLog(GtkWidget*, gpointer) {
  std::int64_t run = 0;
  std::string log;
  if (!SelectedRun(&run, &log) || log.empty()) return;
  // The log is opened with xdg-open, and ShowLogWindow, passed as the last argument, shows it in a
  // window of the program's own.
  LaunchUntilOneWorks({{"xdg-open", log}}, nullptr, [log](const std::string&) { ShowLogWindow(log); });
}

// Forgets every widget, so the next ShowHistoryWindow builds the window again and
// RefreshHistoryWindow does nothing meanwhile.
void OnDestroy(GtkWidget*, gpointer) { shown = HistoryWindowState(); }

struct ListColumn {
  const char* title;
  int model_column;
  int width;
};

// A list of fixed-width columns (the user may still drag them): a run's many rows
// then need no measuring before the first is drawn.
GtkTreeView* NewList(GtkListStore* model, const char* name, const std::vector<ListColumn>& columns) {
  // After the unref the view holds the only reference to the model, which FillRows relies on.
  GtkTreeView* view = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(model)));
  g_object_unref(model);
  gtk_widget_set_name(GTK_WIDGET(view), name);
  for (const ListColumn& shown_column : columns) {
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(shown_column.title, renderer, "text",
                                                                         shown_column.model_column, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, shown_column.width);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(view, column);
  }
  // Fixed height mode needs every column of fixed sizing, as set above.
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  return view;
}

void MakeWindow(GtkWidget* from) {
  using namespace kx::records;
  GtkWidget* box = NewRecordWindow(&shown.window, "HistoryWindow", _("History of checks"), 820, 520, from,
                                   G_CALLBACK(OnDestroy));

  // The types follow RunColumn in order: id and start time as 64-bit numbers, the rest text.
  shown.runs = gtk_list_store_new(RunColumnCount, G_TYPE_INT64, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                  G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT64, G_TYPE_STRING);
  shown.run_view = NewList(shown.runs, "HistoryRunList",
                           {{_("Started"), StartedColumn, 112},
                            {_("Kind"), KindColumn, 165},
                            {_("Targets"), TargetsColumn, 245},
                            {_("Found"), FoundColumn, 155},
                            {_("Ended"), EndingColumn, 110}});
  g_signal_connect(gtk_tree_view_get_selection(shown.run_view), "changed",
                   G_CALLBACK(+[](GtkTreeSelection*, gpointer) { FillRows(); }), nullptr);
  shown.rows = gtk_list_store_new(RowColumnCount, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT64, G_TYPE_STRING);
  shown.row_view = NewList(shown.rows, "HistoryRowList",
                           {{_("Object"), RowNameColumn, 300},
                            {_("Status"), RowStatusColumn, 300},
                            {_("Now"), RowPlaceColumn, 180}});
  g_signal_connect(gtk_tree_view_get_selection(shown.row_view), "changed",
                   G_CALLBACK(+[](GtkTreeSelection*, gpointer) { UpdateButtons(); }), nullptr);

  GtkWidget* panes = gtk_vpaned_new();
  gtk_paned_pack1(GTK_PANED(panes), Scrolled(shown.run_view), TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(panes), Scrolled(shown.row_view), TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(panes), 220);
  gtk_box_pack_start(GTK_BOX(box), panes, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     DaysRow(_("_Keep the history of a check for this many days (0: for ever):"), "HistoryDaysSpin",
                             "GUI_HistoryDays"),
                     FALSE, FALSE, 0);
  shown.restore = NamedButton("HistoryRestoreButton", _("_Restore"), G_CALLBACK(OnRestore));
  shown.show_log = NamedButton("HistoryShowLogButton", _("Show _log"), G_CALLBACK(OnShowLog));
  gtk_box_pack_start(GTK_BOX(box),
                     ButtonRow({shown.restore, shown.show_log, CloseButton("HistoryCloseButton", shown.window)}),
                     FALSE, FALSE, 0);
}

}  // namespace

// The keeping times are applied only when the window is built; the runs are read anew on every
// call.
void ShowHistoryWindow(GtkWidget* from) {
  if (shown.window == nullptr) {
    kx::records::CleanUpRecords(static_cast<std::int64_t>(std::time(nullptr)));
    MakeWindow(from);
  }
  FillRuns();
  gtk_widget_show_all(shown.window);
  gtk_window_present(GTK_WINDOW(shown.window));
}

void RefreshHistoryWindow() {
  if (shown.window != nullptr) FillRuns();
}

// A plain C name, so that it can be connected as a signal handler by name.
extern "C" int on_HistoryItem_activate(GtkWidget* item, gpointer) {
  ShowHistoryWindow(item);
  return 0;
}
