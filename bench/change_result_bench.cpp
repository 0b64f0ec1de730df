// Cost of the result view with many rows, in the real main window on screen:
// adding rows through AddItem and drawing them, and rewriting one row's status
// with ChangeResult, at 100, 10,000 and 100,000 top-level rows.
//
// Run it in the sandbox under a display, from the build directory:
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/change_result_bench
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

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

  std::printf("%8s  %12s  %12s  %15s  %12s  %13s  %16s\n", "rows", "add (total)", "add per row", "view catches up",
              "redraw", "ChangeResult", "resolving walk");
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

    std::printf("%8d  %10.3f s  %9.2f us  %13.3f s  %9.2f ms  %10.2f us  %13.2f ms\n", rows, add, add / rows * 1e6,
                draw, redraw * 1e3, change * 1e6, per_resolve * rows * 1e3);
  }

  std::printf("\nadd: AddItem for each row; view catches up: the view measuring the new rows in its idle\n"
              "time; redraw: one full redraw of the visible rows; ChangeResult: one status change;\n"
              "resolving walk: what one change would cost if it resolved every row's name.\n");
  on_ClearListButton_clicked(nullptr, nullptr);
  return 0;
}
