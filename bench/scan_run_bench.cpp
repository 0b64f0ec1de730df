// Times a whole check whose scanner floods its output: from pressing Start to the
// window being idle again, against the time the same scanner needs writing to
// /dev/null; and the longest gap between two ticks of a 50 ms timer meanwhile.
//
// Run it in the sandbox under a display, from the build directory:
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data --
//       bench/scan_run_bench tests/scanrun/kx_test_scanner [lines]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchSandbox.h"
#include "MainWindow.h"
#include "ScanRun.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Clock::time_point last_tick;
double longest_gap_ms = 0;
gboolean Tick(gpointer) {
  const auto now = Clock::now();
  longest_gap_ms = std::max(longest_gap_ms, std::chrono::duration<double, std::milli>(now - last_tick).count());
  last_tick = now;
  return TRUE;
}

double ScannerAloneSeconds() {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::ofstream("/tmp/kx-bench-targets") << "flood\n\n";
    execl("/opt/korvex/korvex", "korvex", "-fl", "-@+/tmp/kx-bench-targets", "-ini=/dev/null", nullptr);
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = kxbench::RefuseOutsideSandbox("scan_run_bench"); status >= 0) return status;
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_run_bench TEST_SCANNER [lines]\n");
    return 2;
  }
  const long lines = argc > 2 ? std::atol(argv[2]) : 500000;
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream out("/opt/korvex/korvex", std::ios::binary);
    out << in.rdbuf();
  }
  chmod("/opt/korvex/korvex", 0755);
  std::ofstream("/opt/korvex/script") << "flood " << lines << "\n";
  mkdir("/win/flood", 0755);

  const double alone = ScannerAloneSeconds();

  int gtk_argc = 1;
  char** gtk_argv = argv;
  KxGladeInit window;
  if (StartUp(&gtk_argc, &gtk_argv, window) != StartUpResult::Ok) {
    std::fprintf(stderr, "cannot start the main window (needs a display and the sandbox)\n");
    return 1;
  }
  while (gtk_events_pending()) gtk_main_iteration();
  std::FILE* echo = std::freopen("/dev/null", "w", stdout);  // the parser's echo
  (void)echo;

  last_tick = Clock::now();
  g_timeout_add(50, Tick, nullptr);
  const auto start = Clock::now();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  while (ScannerRunning() || gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton))) gtk_main_iteration();
  const double with_gui = Seconds(Clock::now() - start);

  std::fprintf(stderr, "lines:                           %ld\n", lines);
  std::fprintf(stderr, "scanner alone, to /dev/null:     %.3f s\n", alone);
  std::fprintf(stderr, "Start to idle, through the GUI:  %.3f s\n", with_gui);
  std::fprintf(stderr, "front-end adds:                  %.0f %%\n", (with_gui / alone - 1.0) * 100.0);
  std::fprintf(stderr, "longest gap of a 50 ms timer:    %.0f ms\n", longest_gap_ms);
  return 0;
}
