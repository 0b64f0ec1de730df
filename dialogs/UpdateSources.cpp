/*
 * Adds or removes the public mirror entry in an update list. Lines are matched by their words, so
 * spacing, trailing slashes and anything after '#' do not matter. WithPublicMirror works on text
 * alone; SetPublicMirror reads the file (a missing file counts as empty), passes the text through
 * it and writes only when the text changed, through a temporary file renamed over the list.
 * SystemDatabasesKeptCurrent is separate: it judges freshness by a daily database's modification
 * time.
 */
#include "UpdateSources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "FileIO.h"

namespace kx {

namespace {

constexpr std::time_t kKeptCurrentWithin = 3 * 24 * 60 * 60;

// The words of a list line, its comment left out.
std::string Words(const std::string& line) {
  std::string words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

bool IsMirrorLine(const std::string& line) {
  // Trailing slashes are stripped so that a URL written with one still matches.
  std::string words = Words(line);
  while (!words.empty() && words.back() == '/') words.pop_back();
  return words == PublicMirrorEntry;
}

}  // namespace

bool HoldsPublicMirror(const std::string& list) {
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    if (IsMirrorLine(line)) return true;
  return false;
}

std::string WithPublicMirror(const std::string& list, bool enabled) {
  // When the list is already in the wanted state, its text comes back untouched; SetPublicMirror
  // relies on that to skip writing.
  if (HoldsPublicMirror(list) == enabled) return list;
  if (enabled) {
    std::string text = list;
    // A last line with no newline gets one, so the entry starts on a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + PublicMirrorEntry + "\n";
  }
  std::string text;
  std::istringstream in(list);
  // Every matching line is dropped, duplicates included; each kept line ends with a newline, even
  // a last line that had none.
  for (std::string line; std::getline(in, line);)
    if (!IsMirrorLine(line)) text += line + "\n";
  return text;
}

bool SetPublicMirror(const std::string& file, bool enabled) {
  std::string list;
  {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened because it is missing counts as an empty list; any other
    // failure returns false.
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      list = text.str();
    } else if (errno != ENOENT) {
      return false;
    }
  }
  const std::string changed = WithPublicMirror(list, enabled);
  if (changed == list) return true;
  // Written beside the list and renamed over it: an interrupted write never leaves
  // half a list.
  const std::string temporary = file + ".XXXXXX";
  std::string name = temporary;
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, changed) && fsync(fd) == 0;
  // errno is saved before close can change it, so a failed write or fsync reports its own error.
  const int error = errno;
  close(fd);
  if (!written || rename(name.c_str(), file.c_str()) != 0) {
    const int failure = written ? errno : error;
    unlink(name.c_str());
    errno = failure;
    return false;
  }
  return true;
}

bool FileHoldsPublicMirror(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return HoldsPublicMirror(text.str());
}

bool SystemDatabasesKeptCurrent(const std::string& dir, std::time_t now) {
  // Either daily database is enough: a regular file modified at most three days before `now`.
  for (const char* name : {"daily.cld", "daily.cvd"}) {
    struct stat status;
    if (stat((dir + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtime <= kKeptCurrentWithin)
      return true;
  }
  return false;
}

}  // namespace kx
