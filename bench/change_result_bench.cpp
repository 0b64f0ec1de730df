// Cost of the result view with many rows, in the real main window on screen:
// adding rows through AddItem and drawing them, and rewriting one row's status
// with ChangeResult, at 100, 10,000 and 100,000 top-level rows. Then the actions
// on every row checked (Delete of real files, Cure preparation, Clear): how long
// the window went without a main-loop iteration (the longest stall) and how long
// the action took to its end. And a click on a column header: sorting every row by
// name and by status, with the view following the new order and drawing it.
//
// Run it in the sandbox under a display, from the build directory:
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/change_result_bench [--actions-only]
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "KxGladeInit.h"
#include "RealPath.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "RunFiles.h"
#include "StockIcons.h"
#include "SystemPaths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The bench links only the result area, so the main window's other handlers are
// missing; libglade's complaints about them say nothing here.
void IgnoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Names as a scan reports them: a few directories, many files, all under /win/.
std::string Name(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "/win/bench/dir%02d/file%06d.%s", i % 50, i, i % 3 == 0 ? "exe" : "zip");
  return name;
}

// The longest gap between two iterations of the main loop while an action runs: a
// high-priority 1 ms timeout notes every iteration it gets.
struct StallMeter {
  Clock::time_point last = Clock::now();
  double longest = 0;
  static gboolean Tick(gpointer data) {
    auto* meter = static_cast<StallMeter*>(data);
    const auto now = Clock::now();
    meter->longest = std::max(meter->longest, std::chrono::duration<double>(now - meter->last).count());
    meter->last = now;
    return TRUE;
  }
};

struct ActionFigures {
  double stall = 0;
  double total = 0;
};

// Runs `action` from the main loop, as a click does, and the loop until `done`
// says the action has ended.
template <typename Action, typename Done>
ActionFigures MeasureAction(Action action, Done done) {
  StallMeter meter;
  const guint tick = g_timeout_add_full(G_PRIORITY_HIGH, 1, StallMeter::Tick, &meter, nullptr);
  static Action* pending;
  pending = &action;
  g_idle_add(
      [](gpointer) -> gboolean {
        (*pending)();
        return FALSE;
      },
      nullptr);
  const auto start = Clock::now();
  meter.last = start;
  // The idle above runs in one of the first iterations; the action is under way after it.
  for (int i = 0; i < 3; ++i) gtk_main_iteration_do(FALSE);
  while (!done()) gtk_main_iteration_do(TRUE);
  const double total = Seconds(start);
  DrainEvents();
  StallMeter::Tick(&meter);
  g_source_remove(tick);
  return {meter.longest, total};
}

void CheckAll() {
  ChangeSelectionAllFiles(true);
  DrainEvents();
}

void AddRows(int rows) {
  for (int i = 0; i < rows; ++i) {
    GtkTreeIter row;
    AddItem(ResultStore, &row, nullptr, Name(i), "infected with EICAR-Test-File", false);
  }
  DrainEvents();
}

void MakeFiles(int files) {
  for (int d = 0; d < 50; ++d) {
    char dir[64];
    std::snprintf(dir, sizeof dir, "/win/bench/dir%02d", d);
    mkdir(dir, 0755);
  }
  for (int i = 0; i < files; ++i) {
    FILE* file = std::fopen(Name(i).c_str(), "w");
    if (file != nullptr) std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = kxbench::RefuseOutsideSandbox("change_result_bench"); status >= 0) return status;
  g_log_set_handler("libglade", G_LOG_LEVEL_WARNING, IgnoreMessage, nullptr);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "change_result_bench: no X display\n");
    return 1;
  }
  if (chdir(kx::WinDir) != 0) std::fprintf(stderr, "change_result_bench: no %s, names resolve elsewhere\n", kx::WinDir);
  mkdir("/win/bench", 0755);

  const ProgramIcons icons;

  KxGladeInit main_window;
  GtkWidget* window = main_window.Open(DataFile("KorvexScannerMainWindow.glade").c_str(), "KorvexScannerMainWindow");
  if (main_window.xml == nullptr || window == nullptr) {
    std::fprintf(stderr, "change_result_bench: cannot load the main window\n");
    return 1;
  }
  InitResultView(main_window.xml);
  SelectAllButtonInit(main_window.xml);
  ClearListButtonInit(main_window.xml);
  ActionBoxInit(main_window.xml);
  gtk_window_resize(GTK_WINDOW(window), 800, 600);
  DrainEvents();

  // What one name costs to resolve: the price a walk over every row would pay per row.
  const auto resolve_start = Clock::now();
  const int resolves = 20000;
  for (int i = 0; i < resolves; ++i) RealPath(Name(i));
  const double per_resolve = Seconds(resolve_start) / resolves;
  std::printf("RealPath of one reported name: %.2f us\n\n", per_resolve * 1e6);

  // The actions alone: the first part takes long with many rows.
  const bool actions_only = argc > 1 && std::string(argv[1]) == "--actions-only";
  if (!actions_only) {
    std::printf("%8s  %12s  %12s  %15s  %12s  %13s  %16s  %12s  %12s  %12s\n", "rows", "add (total)", "add per row",
                "view catches up", "redraw", "ChangeResult", "resolving walk", "sort name", "sort status",
                "store alone");
    std::mt19937 random(1);
    for (const int rows : {100, 10000, 100000}) {
      on_ClearListButton_clicked(nullptr, nullptr);
      DrainEvents();

      const auto add_start = Clock::now();
      for (int i = 0; i < rows; ++i) {
        GtkTreeIter row;
        AddItem(ResultStore, &row, nullptr, Name(i), "infected with EICAR-Test-File", false);
      }
      const double add = Seconds(add_start);

      // The view measures and draws the new rows in its idle handlers.
      const auto draw_start = Clock::now();
      GtkTreePath* last = gtk_tree_path_new_from_indices(rows - 1, -1);
      gtk_tree_view_scroll_to_cell(GetResultTreeView(), last, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(last);
      DrainEvents();
      gdk_window_process_all_updates();
      const double draw = Seconds(draw_start);

      // Status changes of random rows, the last row among them, as a cure reports them.
      const int changes = 2000;
      std::vector<std::string> targets;
      for (int i = 0; i < changes; ++i) {
        targets.push_back(Name(i % 4 == 0 ? rows - 1 : static_cast<int>(random() % rows)));
      }
      const auto change_start = Clock::now();
      for (int i = 0; i < changes; ++i) ChangeResult(targets[i], i % 2 ? "cured!" : "deleted!");
      const double change = Seconds(change_start) / changes;
      DrainEvents();

      // A full redraw of the visible rows at a few places in the list.
      const int redraws = 20;
      const auto redraw_start = Clock::now();
      for (int i = 0; i < redraws; ++i) {
        GtkTreePath* place = gtk_tree_path_new_from_indices(static_cast<int>(random() % rows), -1);
        gtk_tree_view_scroll_to_cell(GetResultTreeView(), place, nullptr, TRUE, 0.5, 0);
        gtk_tree_path_free(place);
        gtk_widget_queue_draw(GTK_WIDGET(GetResultTreeView()));
        DrainEvents();
        gdk_window_process_all_updates();
      }
      const double redraw = Seconds(redraw_start) / redraws;

      // A header click: the store sorts and tells the view, which redraws.
      const auto sort_by = [](gint column) {
        const auto start = Clock::now();
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(ResultStoreModel(ResultStore)), column,
                                             GTK_SORT_ASCENDING);
        DrainEvents();
        gdk_window_process_all_updates();
        return Seconds(start);
      };
      const double sort_name = sort_by(RESULT_NAME_COLUMN);
      const double sort_status = sort_by(RESULT_STATUS_COLUMN);
      // The store's own share: the same sorts with no view to tell.
      GtkTreeView* view = GetResultTreeView();
      gtk_tree_view_set_model(view, nullptr);
      gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(ResultStoreModel(ResultStore)),
                                           GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, GTK_SORT_ASCENDING);
      const auto store_start = Clock::now();
      gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(ResultStoreModel(ResultStore)), RESULT_NAME_COLUMN,
                                           GTK_SORT_DESCENDING);
      gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(ResultStoreModel(ResultStore)), RESULT_STATUS_COLUMN,
                                           GTK_SORT_ASCENDING);
      const double store_sorts = Seconds(store_start);
      gtk_tree_view_set_model(view, ResultStoreModel(ResultStore));
      DrainEvents();
      gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(ResultStoreModel(ResultStore)),
                                           GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, GTK_SORT_ASCENDING);

      std::printf("%8d  %10.3f s  %9.2f us  %13.3f s  %9.2f ms  %10.2f us  %13.2f ms  %9.1f ms  %9.1f ms  %9.1f ms\n",
                  rows, add, add / rows * 1e6, draw, redraw * 1e3, change * 1e6, per_resolve * rows * 1e3,
                  sort_name * 1e3, sort_status * 1e3, store_sorts / 2 * 1e3);
    }

    std::printf("\nadd: AddItem for each row; view catches up: the view measuring the new rows in its idle\n"
                "time; redraw: one full redraw of the visible rows; ChangeResult: one status change;\n"
                "resolving walk: what one change would cost if it resolved every row's name;\n"
                "sort name, sort status: a click on the header, to the sorted rows drawn; store alone:\n"
                "one sort with no view attached (the mean of a sort by name and one by status).\n");
  }

  std::printf("\nActions on every row checked: the longest stall of the main loop, and the time to the end\n");
  std::printf("%8s  %22s  %22s  %22s\n", "rows", "Delete stall / total", "Cure prep stall / total",
              "Clear stall / total");
  for (const int rows : {100, 10000, 100000}) {
    on_ClearListButton_clicked(nullptr, nullptr);
    DrainEvents();
    MakeFiles(rows);
    AddRows(rows);
    CheckAll();
    const ActionFigures remove = MeasureAction([] { on_ResultViewDeleteButton_clicked(nullptr, nullptr); },
                                               [] { return !ResultDeleteRunning(); });
    const unsigned left = SelectionNumber;

    AddRows(rows);
    CheckAll();
    // As a cure's start prepares its targets: slices of the same length from an idle.
    static bool prepared;
    prepared = false;
    const ActionFigures cure = MeasureAction(
        [] {
          BeginCureTargets();
          g_idle_add(
              [](gpointer) -> gboolean {
                prepared = ContinueCureTargets(Clock::now() + std::chrono::milliseconds(15));
                return prepared ? FALSE : TRUE;
              },
              nullptr);
        },
        [] { return prepared; });
    const std::size_t targets = CurrentRunFiles().targets.size();
    CurrentRunFiles().RemoveTempFiles();
    CurrentRunFiles().targets.clear();

    const ActionFigures clear =
        MeasureAction([] { on_ClearListButton_clicked(nullptr, nullptr); }, [] { return true; });
    std::printf("%8d  %8.1f ms / %7.1f ms  %8.1f ms / %7.1f ms  %8.1f ms / %7.1f ms\n", rows, remove.stall * 1e3,
                remove.total * 1e3, cure.stall * 1e3, cure.total * 1e3, clear.stall * 1e3, clear.total * 1e3);
    if (left != 0 || targets != static_cast<std::size_t>(rows) || SelectionNumber != 0)
      std::printf("  (unexpected: %u rows left after Delete, %zu cure targets, %u rows after Clear)\n", left, targets,
                  SelectionNumber);
  }
  on_ClearListButton_clicked(nullptr, nullptr);
  return 0;
}
