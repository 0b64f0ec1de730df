// Whether a file can be taken as a settings file before anything is read from it,
// so that a wrong choice changes no setting. Plain C++.
#pragma once

#include <string>

enum class SettingsFileCheck {
  Ok,
  CannotRead,       // it cannot be opened for reading (the error number tells why)
  NotSettingsFile,  // it holds no section of a settings file (or is no regular file)
};

SettingsFileCheck CheckSettingsFile(const std::string& path, int* error);
