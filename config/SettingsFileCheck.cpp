#include "SettingsFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

// A settings file's sections; a file without any of them has nothing to read.
bool IsSectionHeader(const std::string& line) {
  for (const char* header : {"[GUI]", "[Scanner]", "[Version]", "[Updater]"})
    if (line.find(header) != std::string::npos) return true;
  return false;
}

}  // namespace

SettingsFileCheck CheckSettingsFile(const std::string& path, int* error) {
  *error = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return SettingsFileCheck::CannotRead;
  }
  struct stat status;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  close(fd);
  if (!regular) return SettingsFileCheck::NotSettingsFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = EIO;
    return SettingsFileCheck::CannotRead;
  }
  // Settings files are small; a header further in than this is not looked for.
  constexpr int kLinesLookedAt = 100000;
  std::string line;
  for (int lines = 0; lines < kLinesLookedAt && std::getline(in, line); ++lines)
    if (IsSectionHeader(line)) return SettingsFileCheck::Ok;
  return SettingsFileCheck::NotSettingsFile;
}
