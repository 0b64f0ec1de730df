#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "MainWindow.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "Updater.h"

namespace {

// Ctrl+C in the terminal, a closed terminal or a polite kill end the program as
// File > Quit does, so a running scanner (in a process group of its own, out of
// the terminal's reach) is stopped on the way out.
gboolean QuitOnSignal(gpointer) {
  on_QuitItem_activate(nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  KxGladeInit main_window;
  std::optional<ProgramIcons> icons;
  switch (StartUp(&argc, &argv, main_window, [&] { icons.emplace(); })) {
    case StartUpResult::NoDisplay:
      std::fprintf(stderr, "KorvexGUI_Unix: no X display available (DISPLAY is not set or cannot be opened)\n");
      return 1;
    case StartUpResult::NoMainWindow:
      std::fprintf(stderr, "KorvexGUI_Unix: cannot load %s\n", DataFile("KorvexScannerMainWindow.glade").c_str());
      return 1;
    case StartUpResult::Ok:
      break;
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal_number, QuitOnSignal, nullptr);
  // The toolkit ends the process with exit() when it loses its display; a scanner
  // still running is stopped then too.
  std::atexit(EndScannerAtProcessExit);
  gtk_main();
  EndScanRunAtExit();
  EndUpdateAtExit();
  return 0;
}
