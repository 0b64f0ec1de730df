// Loading the per-user settings file at start-up. A first start, or a missing or
// empty file, builds the per-user tree and imports the scanner's own settings.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "ConfHolder.h"
#include "KxFileStruct.h"

bool ConfHolder::SetAllVariablesFromIniFile(const char* file_name) {
  const std::string name = file_name != nullptr ? std::string(file_name) : GUI_MyIniFileName;

  // Settings that may have been put there by another user are not taken: they
  // name the commands the program runs.
  if (IsForeignTreeEntry(name)) {
    std::cerr << ForeignTreeEntryMessage(name) << std::endl;
    std::cout << "Can not read " << name << ". Use default settings!" << std::endl;
    return false;
  }

  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || st.st_size == 0) {
    KxFileStruct::MakeMyDirStruct();
    CopyIniFileFromKorvexScanner();
    return true;
  }
  if (!ReadIniFile(name)) {
    std::cout << "Can not read " << name << ". Use default settings!" << std::endl;
    return false;
  }

  const ConfHolder& main_store = getMainConf();
  if (VERSION < main_store.VERSION) {
    // The version comes from the file: it must not lead the old copy elsewhere.
    std::string suffix = VERSION;
    for (char& c : suffix)
      if (c == '/') c = '_';
    std::rename(name.c_str(), (name + ".old." + suffix).c_str());
    *this = main_store;
    CopyIniFileFromKorvexScanner();
    return true;
  }
  return false;
}
