// Feeds a realistic flood of scanner output through the parser with the real main
// window, as the scan run does, and prints lines per second, peak memory and how
// often the progress bar and status bar were redrawn.
//
// Run it in the sandbox under a display, from the build directory:
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/parser_bench [lines]
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSandbox.h"
#include "MainWindow.h"
#include "Parser.h"
#include "StatusBar.h"
#include "ResultView.h"
#include "ScanRun.h"

namespace {

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long CurrentRssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

int redraws = 0;
gboolean CountRedraw(GtkWidget*, GdkEvent*, gpointer) {
  ++redraws;
  return FALSE;
}

// The scanner's report: mostly clean files that exist, now and then an archive
// with nested members and an infection.
std::string MakeOutput(long lines, int files) {
  std::string out = "Engine version: 1.0\nShell version: 1.0\nTotal virus records: 1\n";
  long written = 3;
  for (long i = 0; written < lines; ++i) {
    if (i % 5000 == 4999) {
      const std::string archive = "/win/bench/arc" + std::to_string(i) + ".zip";
      out += archive + " - archive ZIP\n>" + archive + "/in.tar - archive TAR\n>>" + archive +
             "/in.tar/a.txt - Ok\n>>" + archive + "/in.tar/bad.exe infected with Eicar-Test\n";
      written += 4;
    } else if (i % 20000 == 19999) {
      out += "/win/bench/f" + std::to_string(i % files) + " infected with Sample.A\n";
      ++written;
    } else {
      out += "/win/bench/f" + std::to_string(i % files) + " - Ok\n";
      ++written;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = kxbench::RefuseOutsideSandbox("parser_bench"); status >= 0) return status;
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int files = 20000;
  mkdir("/win/bench", 0755);
  for (int i = 0; i < files; ++i) std::ofstream("/win/bench/f" + std::to_string(i)) << "sample file " << i;

  KxGladeInit window;
  if (StartUp(&argc, &argv, window) != StartUpResult::Ok) {
    std::fprintf(stderr, "cannot start the main window (needs a display and the sandbox)\n");
    return 1;
  }
  gtk_widget_show(ProgressBar);
  g_signal_connect(ProgressBar, "expose-event", G_CALLBACK(CountRedraw), nullptr);
  g_signal_connect(StatusBarWidget(), "expose-event", G_CALLBACK(CountRedraw), nullptr);
  while (gtk_events_pending()) gtk_main_iteration();

  const std::string output = MakeOutput(lines, files);
  // The parser's echo goes to standard output; the benchmark's figures to standard error.
  std::FILE* echo = std::freopen("/dev/null", "w", stdout);
  (void)echo;

  constexpr std::size_t kChunk = 64 * 1024;  // what one read of a full pipe returns
  const long rss_before = CurrentRssKiB();
  long rss_at_tenth = 0;
  redraws = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < output.size(); at += kChunk) {
    ParserWrite(output.data() + at, static_cast<int>(std::min(kChunk, output.size() - at)));
    // The main loop runs between two reads, as it does during a run.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (rss_at_tenth == 0 && at > output.size() / 10) rss_at_tenth = CurrentRssKiB();
  }
  ParserFlushDisplay();
  while (gtk_events_pending()) gtk_main_iteration();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rss_after = CurrentRssKiB();

  const double frames = seconds * 1000.0 / 16.0;
  std::fprintf(stderr, "lines:                %ld\n", lines);
  std::fprintf(stderr, "time:                 %.3f s\n", seconds);
  std::fprintf(stderr, "lines per second:     %.0f\n", lines / seconds);
  std::fprintf(stderr, "result rows:          %u top-level\n", SelectionNumber);
  std::fprintf(stderr, "RSS before/10%%/after: %ld / %ld / %ld KiB (peak %ld KiB, output text %zu KiB)\n",
               rss_before, rss_at_tenth, rss_after, PeakRssKiB(), output.size() / 1024);
  std::fprintf(stderr, "redraws of progress and status bar: %d over %.0f frames of 16 ms\n", redraws, frames);
  return 0;
}
