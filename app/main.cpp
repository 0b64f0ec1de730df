#include <cstdio>
#include <optional>

#include "MainWindow.h"
#include "ScanRun.h"
#include "StockIcons.h"

int main(int argc, char** argv) {
  KxGladeInit main_window;
  GtkIconFactory* icon_factory = nullptr;
  std::optional<KxFileTypeInit> file_types;
  const auto make_icons = [&] {
    icon_factory = gtk_icon_factory_new();
    gtk_icon_factory_add_default(icon_factory);
    KxStockIcon::factory = &icon_factory;
    file_types.emplace();
    file_type = &*file_types;
  };
  switch (StartUp(&argc, &argv, main_window, make_icons)) {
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
  file_type = nullptr;
  file_types.reset();
  KxStockIcon::factory = nullptr;
  gtk_icon_factory_remove_default(icon_factory);
  g_object_unref(icon_factory);
  return 0;
}
