#include "SettingsCommands.h"

#include <cstdio>

#include "ConfHolder.h"

extern "C" int on_SaveSettings_clicked(GtkWidget*, gpointer) {
  ConfHolder& store = getMainConf();
  const std::string file = store.GetValueS("GUI_MyIniFileName");
  if (!store.CreateIniFile(file, ConfHolder::AllParts))
    std::fprintf(stderr, "Can not write %s: the settings were not saved\n", file.c_str());
  return 0;
}
