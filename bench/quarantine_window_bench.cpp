// How long the Quarantine window takes to open, and to read its list anew, with
// ten thousand files in the quarantine. Prints the figures; run in the sandbox:
//   xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/quarantine_window_bench [ITEMS]
#include <gtk/gtk.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSandbox.h"
#include "ConfHolder.h"
#include "FileStamp.h"
#include "QuarantineStore.h"
#include "QuarantineWindow.h"
#include "UserRecords.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs every pending event, so the timings after opening and after the refresh include the drawing
// those calls queue.
void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

int main(int argc, char** argv) {
  // A non-negative status means the bench refused to run, and it exits with that status.
  if (const int refused = kxbench::RefuseOutsideSandbox("quarantine_window_bench"); refused >= 0) return refused;
  gtk_init(&argc, &argv);
  const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string home = g_get_home_dir();
  const std::string store_dir = home + "/.korvex/quarantine";
  const std::string files = "/tmp/quarantine-bench";
  mkdir((home + "/.korvex").c_str(), 0700);
  mkdir(files.c_str(), 0700);
  // Points the configured quarantine at the directory filled below, so the window lists these
  // items.
  getMainConf().SetValueS("QuarantinePath", store_dir);

  std::string message;
  std::unique_ptr<kx::quarantine::Store> store = kx::quarantine::Store::Open(store_dir, &message);
  if (store == nullptr) {
    std::fprintf(stderr, "the store cannot be opened: %s\n", message.c_str());
    return 1;
  }
  const Clock::time_point moving = Clock::now();
  for (int i = 0; i < items; ++i) {
    const std::string path = files + "/sample " + std::to_string(i) + ".exe";
    // Each file differs in size: "sample 4000" is followed by 200 + 4000 % 3000 = 1200 'x'
    // characters.
    std::ofstream(path) << "sample " << i << std::string(static_cast<std::size_t>(200 + i % 3000), 'x');
    kx::quarantine::Expected expected;
    // The stamp of the file just written is what Move is told to expect for it.
    expected.file = *kx::StampAt(AT_FDCWD, path, false);
    std::int64_t id = 0;
    int error = 0;
    // Signature names cycle through 50 values: item 123 is recorded as "Bench.Sample-23".
    if (store->Move(path, expected, "Bench.Sample-" + std::to_string(i % 50), 0, &id, &error) !=
        kx::quarantine::MoveResult::Moved) {
      std::fprintf(stderr, "move %d failed: %d\n", i, error);
      return 1;
    }
  }
  const double move_ms = MillisecondsSince(moving);
  // The bench's own handle on the store is dropped before the window is shown, so the window is
  // not measured against a store still held open here.
  store.reset();

  const Clock::time_point opening = Clock::now();
  ShowQuarantineWindow(nullptr);
  DrainEvents();
  // The figure includes the first drawing, since DrainEvents ran before it was taken.
  const double open_ms = MillisecondsSince(opening);
  const Clock::time_point refreshing = Clock::now();
  RefreshQuarantineWindow();
  DrainEvents();
  const double refresh_ms = MillisecondsSince(refreshing);

  std::printf("items in the quarantine:        %d\n", items);
  std::printf("moving them in (one by one):    %.0f ms (%.2f ms a file)\n", move_ms, move_ms / items);
  std::printf("opening the Quarantine window:  %.0f ms (first drawing included)\n", open_ms);
  std::printf("reading its list anew:          %.0f ms\n", refresh_ms);
  kx::records::CloseUserStore();
  return 0;
}
