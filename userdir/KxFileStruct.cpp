#include "KxFileStruct.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "ConfHolder.h"
#include "FileNames.h"
#include "SystemPaths.h"

namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

std::string MainString(const char* name) { return getMainConf().GetValueS(name); }

// Nanosecond timestamps of the later of the modification and status-change times:
// a private copy counts as new when either its contents or its inode changed last.
long long LatestChange(const struct stat& st) {
  const long long modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  const long long changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return modified > changed ? modified : changed;
}

// The tree is the user's alone: what is in it decides what the user's checks find
// and do to the user's files.
void EnsureDirectory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  mkdir(path.c_str(), 0700);
}

// Takes the group's and others' permissions off a directory or regular file that
// `dir_fd` holds as `name`, and the same below a directory, if it is this user's
// (links are not followed); a link or another user's entry is left as it is.
void MakeEntryPrivate(int dir_fd, const char* name, int depth) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
    close(fd);
    return;
  }
  // A folder keeps out everybody else; a file needs it only when others may write
  // it (the mode of one that is merely readable is left, and so is its change
  // time, by which the links to the bases go).
  if (S_ISDIR(st.st_mode) ? (st.st_mode & 077) != 0 : (st.st_mode & 022) != 0) fchmod(fd, st.st_mode & 0700);
  // The tree is a few levels deep; deeper folders are no part of it.
  if (!S_ISDIR(st.st_mode) || depth >= 4) {
    close(fd);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    MakeEntryPrivate(dirfd(dir), entry->d_name, depth + 1);
  }
  closedir(dir);
}

void MakeLink(const std::string& source, const std::string& link) {
  if (symlink(source.c_str(), link.c_str()) != 0) perror("CopyMaskFilesToDir: symlink error:");
}

}  // namespace

void KxFileStruct::MakeMyDirStruct() {
  // The tree first: made now, it is this user's; found, it may be another user's
  // (in /tmp, for a user without a home), and then nothing is made or linked in it.
  const std::string tree = MainString("GUI_GUIBaseDir");
  EnsureDirectory(tree);
  MakePrivate();
  if (const std::string refusal = getMainConf().TreeEntryRefusal(tree); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return;
  }
  for (const char* name : {"GUI_TempPath", "GUI_MyBasePath", "GUI_LogDir", "GUI_LocalUpdatePath", "GUI_LocalLibPath"}) {
    const std::string folder = MainString(name);
    if (const std::string refusal = getMainConf().TreeEntryRefusal(folder); !refusal.empty()) {
      std::fprintf(stderr, "%s\n", refusal.c_str());
      return;
    }
    EnsureDirectory(folder);
  }

  const std::string base_dir = MainString("GUI_MyBasePath");
  const std::string lib_dir = MainString("GUI_LocalLibPath");
  // A copy: the list must not change under the loop.
  const StringList bases = getMainConf().GetList("GUI_OrigVirusBase");
  for (const std::string& mask : bases) CreatSymLinksForMaskFilesInDir(mask, base_dir);
  CreatSymLinksForMaskFilesInDir(MainString("GUI_OrigLibDll"), lib_dir);
  CreatSymLinksForMaskFilesInDir(MainString("GUI_OrigLibKxl"), lib_dir);
  CreatSymLinksForMaskFilesInDir(MainString("GUI_OrigKvl"), base_dir);
  LinkSystemDatabases(kx::ClamAVDatabaseDir, base_dir);
  ClearAllDeadLinks();
}

void KxFileStruct::MakePrivate() {
  std::string tree = MainString("GUI_GUIBaseDir");
  while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
  if (tree.empty() || tree == "/") return;
  // A tree that is a link of the user's, in a home, is where it leads; in a
  // directory all may write to, a link may be a trap laid by someone else, and is
  // not followed.
  struct stat st;
  if (lstat(tree.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == geteuid()) {
    struct stat parent;
    if (stat(kx::DirName(tree).c_str(), &parent) != 0 || (parent.st_mode & S_IWOTH) != 0) return;
    char* resolved = realpath(tree.c_str(), nullptr);
    if (resolved == nullptr) return;
    tree = resolved;
    std::free(resolved);
  }
  MakeEntryPrivate(AT_FDCWD, tree.c_str(), 0);
}

void KxFileStruct::CreatSymLinksForMaskFilesInDir(const std::string& mask, const std::string& target_dir) {
  const std::string source_dir = kx::DirName(mask);
  if (source_dir == ".") return;
  // GLib's matcher walks its subject as UTF-8 and may step past the end of a
  // string that is not; such masks and names cannot be matched safely.
  if (!g_utf8_validate(mask.c_str(), static_cast<gssize>(mask.size()), nullptr)) return;
  GDir* dir = g_dir_open(source_dir.c_str(), 0, nullptr);
  if (dir == nullptr) return;
  GPatternSpec* pattern = g_pattern_spec_new(mask.c_str());

  while (const gchar* name = g_dir_read_name(dir)) {
    const std::string source = source_dir + "/" + name;
    if (!g_utf8_validate(source.c_str(), -1, nullptr)) continue;
    if (!g_pattern_match_string(pattern, source.c_str())) continue;
    struct stat source_st;
    if (stat(source.c_str(), &source_st) != 0 || !S_ISREG(source_st.st_mode)) continue;

    const std::string link = target_dir + "/" + name;
    struct stat link_st;
    if (access(link.c_str(), R_OK) != 0) {
      MakeLink(source, link);
    } else if (stat(link.c_str(), &link_st) != 0) {
      unlink(link.c_str());
      MakeLink(source, link);
    } else if (LatestChange(link_st) < LatestChange(source_st)) {
      unlink(link.c_str());
      MakeLink(source, link);
    }
  }

  g_pattern_spec_free(pattern);
  g_dir_close(dir);
}

namespace {

// The forms ClamAV's signature databases come in: signed (".cvd"), updated in place
// (".cld") and unsigned (".cud").
bool IsDatabaseContainer(const std::string& extension) {
  return extension == "cvd" || extension == "cld" || extension == "cud";
}

// The database a file name holds ("daily" for "daily.cld" and "daily.cld.vdb");
// empty when the name is no database container.
std::string DatabaseName(std::string name) {
  if (kx::FileExtension(name) == "vdb") name.erase(name.size() - 4);
  const std::string extension = kx::FileExtension(name);
  if (!IsDatabaseContainer(extension)) return std::string();
  return name.substr(0, name.size() - extension.size() - 1);
}

// Where a symbolic link leads; empty when `path` is none.
std::string LinkTarget(const std::string& path) {
  GCharPtr target(g_file_read_link(path.c_str(), nullptr));
  return target ? std::string(target.get()) : std::string();
}

}  // namespace

void KxFileStruct::LinkSystemDatabases(const std::string& system_dir, const std::string& base_dir) {
  const std::string system_prefix = system_dir + "/";
  // The system's databases: the newest file of each.
  std::map<std::string, std::pair<std::string, long long>> chosen;  // database -> file name, change time
  if (GDir* dir = g_dir_open(system_dir.c_str(), 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dir)) {
      const std::string database = DatabaseName(name);
      struct stat st;
      if (database.empty() || kx::FileExtension(name) == "vdb") continue;
      if (stat((system_prefix + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      auto found = chosen.find(database);
      if (found == chosen.end() || found->second.second < LatestChange(st))
        chosen[database] = {name, LatestChange(st)};
    }
    g_dir_close(dir);
  }
  // What the user's bases hold: their own copies, and the links to the system's.
  std::set<std::string> own;
  std::map<std::string, std::string> system_links;  // link name -> the system file's name
  if (GDir* dir = g_dir_open(base_dir.c_str(), 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dir)) {
      const std::string database = DatabaseName(name);
      if (database.empty()) continue;
      // Ours: "FILE.vdb" leading to the system's FILE. Anything else that can be
      // read is the user's own, even a link into the system's directory made by hand.
      const std::string target = LinkTarget(base_dir + "/" + name);
      const std::string file = target.compare(0, system_prefix.size(), system_prefix) == 0
                                   ? target.substr(system_prefix.size())
                                   : std::string();
      struct stat st;
      if (!file.empty() && file.find('/') == std::string::npos && file + ".vdb" == name)
        system_links[name] = file;
      else if (stat((base_dir + "/" + name).c_str(), &st) == 0)
        own.insert(database);
    }
    g_dir_close(dir);
  }
  // Links to files no longer chosen go, and so do those the user's own copy replaces.
  for (const auto& [link, file] : system_links) {
    const std::string database = DatabaseName(link);
    const auto found = chosen.find(database);
    if (own.count(database) != 0 || found == chosen.end() || found->second.first != file)
      unlink((base_dir + "/" + link).c_str());
  }
  for (const auto& [database, file] : chosen) {
    if (own.count(database) != 0) continue;
    const std::string link = file.first + ".vdb";
    const auto existing = system_links.find(link);
    if (existing != system_links.end() && existing->second == file.first) continue;
    struct stat st;
    if (lstat((base_dir + "/" + link).c_str(), &st) == 0) continue;  // not ours to replace
    MakeLink(system_prefix + file.first, base_dir + "/" + link);
  }
}

void KxFileStruct::RelinkSystemDatabases() {
  const std::string base_dir = MainString("GUI_MyBasePath");
  for (const std::string& entry : {MainString("GUI_GUIBaseDir"), base_dir})
    if (!getMainConf().TreeEntryRefusal(entry).empty()) return;
  LinkSystemDatabases(kx::ClamAVDatabaseDir, base_dir);
}

void KxFileStruct::ClearAllDeadLinks(const std::string& dir_name) {
  GDir* dir = g_dir_open(dir_name.c_str(), 0, nullptr);
  if (dir == nullptr) return;
  while (const gchar* name = g_dir_read_name(dir)) {
    const std::string path = dir_name + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) continue;
    // Only links can lead nowhere; anything else is left for its owner.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
  }
  g_dir_close(dir);
}

void KxFileStruct::ClearAllDeadLinks() {
  ClearAllDeadLinks(MainString("GUI_LocalLibPath"));
  ClearAllDeadLinks(MainString("GUI_MyBasePath"));
}

std::string KxFileStruct::GetFileExt(const std::string& path) { return kx::FileExtension(path); }

std::string KxFileStruct::MoveToTop(const std::string& path) {
  if (path.empty() || path == "/") return "/";
  std::string trimmed = path;
  if (trimmed.back() == '/') trimmed.pop_back();
  std::string parent = kx::DirName(trimmed);
  if (parent.empty() || parent.back() != '/') parent += '/';
  return parent;
}

void KxFileStruct::ConvertUTF8ToFilename(std::string& s) {
  gsize written = 0;
  GCharPtr converted(g_filename_from_utf8(s.data(), static_cast<gssize>(s.size()), nullptr, &written, nullptr));
  if (converted) s.assign(converted.get(), written);
}

void KxFileStruct::ConvertFilenameToUTF8(std::string& s) {
  gsize written = 0;
  GCharPtr converted(g_filename_to_utf8(s.data(), static_cast<gssize>(s.size()), nullptr, &written, nullptr));
  if (converted) s.assign(converted.get(), written);
}

void KxFileStruct::GetFileSizeAndDate(const struct stat& st, std::string& date, std::string& size) {
  const time_t latest = st.st_mtime > st.st_ctime ? st.st_mtime : st.st_ctime;
  struct tm local;
  char text[64];
  if (localtime_r(&latest, &local) != nullptr) {
    std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec));
    date = text;
  } else {
    date.clear();
  }
  // The whole 64-bit size: files over 2 GiB must not show a negative number.
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(st.st_size));
  size = text;
}

namespace {

// The fields of "%u/%u/%u %u:%u:%u" (day, month, year, hour, minute, second); fields
// the text does not hold stay 0. Parsed by hand: an out-of-range number is undefined
// for scanf, here it saturates.
void ParseDate(const std::string& text, unsigned long long fields[6]) {
  static const char separators[] = {'/', '/', ' ', ':', ':'};
  std::string::size_type pos = 0;
  for (int field = 0; field < 6; ++field) {
    fields[field] = 0;
  }
  for (int field = 0; field < 6; ++field) {
    if (field > 0) {
      const char sep = separators[field - 1];
      if (sep == ' ') {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      } else {
        if (pos >= text.size() || text[pos] != sep) return;
        ++pos;
      }
    }
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return;
    unsigned long long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      if (value > UINT_MAX) value = UINT_MAX;
      ++pos;
    }
    fields[field] = value;
  }
}

}  // namespace

int KxFileStruct::CmptDateInString(const std::string& a, const std::string& b) {
  unsigned long long first[6], second[6];
  ParseDate(a, first);
  ParseDate(b, second);
  static const int order[] = {2, 1, 0, 3, 4, 5};  // year, month, day, hour, minute, second
  for (int field : order) {
    if (first[field] == second[field]) continue;
    const long long difference = static_cast<long long>(first[field]) - static_cast<long long>(second[field]);
    if (difference > INT_MAX) return INT_MAX;
    if (difference < INT_MIN) return INT_MIN;
    return static_cast<int>(difference);
  }
  return 0;
}
