#include <glib-unix.h>
#include <signal.h>

#include <glib/gi18n.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Locale.h"
#include "MainWindow.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "TargetList.h"
#include "UserRecords.h"
#include "update/Updater.h"

namespace {

// Ctrl+C in the terminal, a closed terminal or a polite kill end the program as
// File > Quit does, so a running scanner (in a process group of its own, out of
// the terminal's reach) is stopped on the way out.
gboolean QuitOnSignal(gpointer) {
  on_QuitItem_activate(nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

// The caller's working directory, against which relative paths are meant; the
// program moves to its own at start-up.
std::string CallersDirectory() {
  gchar* directory = g_get_current_dir();
  std::string result = directory != nullptr ? directory : "";
  g_free(directory);
  return result;
}

// Once the window is up, the check of the paths given starts as Start does.
gboolean StartCheck(gpointer) {
  if (!ScannerRunning()) on_StartItem_activate(nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // The toolkit takes its own options (--display and the like) first; it opens no
  // display for that, so --help works without one.
  GetTextInit();
  gtk_parse_args(&argc, &argv);
  using kx::app::CommandLine;
  using kx::app::ParseCommandLine;
  const CommandLine command_line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), CallersDirectory());
  switch (command_line.action) {
    case CommandLine::Help:
      std::printf(_("Usage: KorvexGUI_Unix [PATH...]\n"
                    "Checks the given files and folders for viruses at once; without a PATH it opens\n"
                    "the window with the saved targets.\n"
                    "\n"
                    "  --help     show this text and exit\n"
                    "  --version  show the version and exit\n"));
      return 0;
    case CommandLine::Version:
      std::printf("KorvexGUI_Unix %s\n", KX_VERSION);
      return 0;
    case CommandLine::UsageError:
      std::fprintf(stderr, _("KorvexGUI_Unix: unknown option %s; usage: KorvexGUI_Unix [--help] [--version] [PATH...]\n"),
                   command_line.bad_option.c_str());
      return 2;
    case CommandLine::Run:
      break;
  }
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
  if (!command_line.paths.empty()) {
    ReplaceTargets(command_line.paths);
    g_idle_add(StartCheck, nullptr);
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal_number, QuitOnSignal, nullptr);
  // The toolkit ends the process with exit() when it loses its display; a scanner
  // still running is stopped then too.
  std::atexit(EndScannerAtProcessExit);
  gtk_main();
  EndScanRunAtExit();
  kx::records::CloseUserStore();
  EndUpdateAtExit();
  return 0;
}
