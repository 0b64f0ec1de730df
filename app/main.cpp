#include <cstdio>
#include <optional>

#include "MainWindow.h"
#include "ScanRun.h"
#include "StockIcons.h"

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
  gtk_main();
  EndScanRunAtExit();
  return 0;
}
