// How long a drop of many files keeps the window from the user: the URI list a file
// manager hands over for 50,000 and 100,000 distinct files, plus each one a second
// time. First the reading of the list alone (needs no display); then, in the sandbox
// under a display, the whole drop onto the real target list: the longest time the
// main loop went without an iteration (the window keeps to 100 ms) and the time until
// every row is in the list. The command line's reading of as many arguments, too.
//
// From the build directory:
//   bench/uri_drop_bench                       (the reading only)
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/uri_drop_bench
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "CommandLine.h"
#include "KxGladeInit.h"
#include "StockIcons.h"
#include "TargetList.h"
#include "UriList.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void IgnoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::string UriList(int files) {
  std::string text;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < files; ++i)
      text += "file:///home/user/Documents/folder%20" + std::to_string(i % 97) + "/file%20" + std::to_string(i) +
              ".txt\r\n";
  return text;
}

// The longest gap between two iterations of the main loop: a high-priority 1 ms
// timeout notes every iteration it gets.
struct StallMeter {
  Clock::time_point last = Clock::now();
  double longest_ms = 0;
  static gboolean Tick(gpointer data) {
    auto* meter = static_cast<StallMeter*>(data);
    const auto now = Clock::now();
    meter->longest_ms =
        std::max(meter->longest_ms, std::chrono::duration<double, std::milli>(now - meter->last).count());
    meter->last = now;
    return TRUE;
  }
};

int TargetRows() { return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GetFileView()), nullptr); }

void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// The toolkit's call of the list's handler when a file manager drops `text` on it.
void Drop(const std::string& text) {
  GtkSelectionData data = {};
  gtk_selection_data_set(&data, gdk_atom_intern("text/uri-list", FALSE), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
  GdkDragContext* context = gdk_drag_context_new();
  g_signal_emit_by_name(GetFileView(), "drag-data-received", context, 10, 10, &data, 0u, 0u);
  g_object_unref(context);
  g_free(data.data);
}

void MeasureWindow(int* argc, char*** argv) {
  g_log_set_handler("libglade", G_LOG_LEVEL_WARNING, IgnoreMessage, nullptr);
  if (!gtk_init_check(argc, argv)) {
    std::printf("window: not measured, no X display\n");
    return;
  }
  const ProgramIcons icons;
  KxGladeInit main_window;
  GtkWidget* window = main_window.Open(DataFile("KorvexScannerMainWindow.glade").c_str(), "KorvexScannerMainWindow");
  if (main_window.xml == nullptr || window == nullptr || initFileListTable(main_window.xml) == nullptr) {
    std::printf("window: not measured, cannot load the main window\n");
    return;
  }
  gtk_window_resize(GTK_WINDOW(window), 800, 600);
  gtk_widget_show(window);
  DrainEvents();
  for (const int files : {50000, 100000}) {
    ReplaceTargets({});
    DrainEvents();
    const std::string text = UriList(files);
    StallMeter meter;
    const guint tick = g_timeout_add_full(G_PRIORITY_HIGH, 1, StallMeter::Tick, &meter, nullptr);
    static const std::string* pending;
    pending = &text;
    g_idle_add(
        [](gpointer) -> gboolean {
          Drop(*pending);
          return FALSE;
        },
        nullptr);
    const auto start = Clock::now();
    meter.last = start;
    for (int i = 0; i < 3; ++i) gtk_main_iteration_do(FALSE);
    while (TargetRows() < files && Milliseconds(start) < 120000) gtk_main_iteration_do(TRUE);
    const double total = Milliseconds(start);
    DrainEvents();
    StallMeter::Tick(&meter);
    g_source_remove(tick);
    std::printf("window: drop of %d files (each twice): longest stall %.1f ms, %d rows listed after %.1f ms\n", files,
                meter.longest_ms, TargetRows(), total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const int files : {50000, 100000}) {
    const std::string text = UriList(files);
    const auto start = Clock::now();
    const DroppedUris dropped = ReadUriList(text, "host");
    std::printf("reading: %d files (each twice): %zu paths read in %.1f ms\n", files, dropped.paths.size(),
                Milliseconds(start));

    std::vector<std::string> arguments;
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < files; ++i) arguments.push_back("folder " + std::to_string(i % 97) + "/file " + std::to_string(i));
    const auto parse_start = Clock::now();
    const kx::app::CommandLine command_line = kx::app::ParseCommandLine(arguments, "/home/user");
    std::printf("command line: %d paths (each twice): %zu targets in %.1f ms\n", files, command_line.paths.size(),
                Milliseconds(parse_start));
  }
  if (kxbench::InSandbox()) {
    MeasureWindow(&argc, &argv);
  } else {
    std::printf("window: not measured outside the sandbox (it loads the main window with the sandbox's settings)\n");
  }
  return 0;
}
