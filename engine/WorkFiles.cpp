#include "WorkFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileNames.h"

namespace kx::engine {

namespace {

// Work directories are named for the process that made them, "korvex.PID.XXXXXX",
// so that one left behind by a run that could not remove it (killed, or crashed)
// is known for what it is.
std::string WorkDirPattern(const std::string& parent) {
  return kx::JoinPath(parent, "korvex." + std::to_string(getpid()) + ".XXXXXX");
}

// The work directories under `parent` of our own runs that are over: ours (owner,
// mode 0700), named as above, and made by a process that no longer exists.
void RemoveLeftWorkDirs(const std::string& parent) {
  DIR* stream = opendir(parent.c_str());
  if (stream == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    const std::string prefix = "korvex.";
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t dot = name.find('.', prefix.size());
    if (dot == std::string::npos || dot == prefix.size() || name.size() != dot + 7) continue;
    const std::string pid_text = name.substr(prefix.size(), dot - prefix.size());
    if (pid_text.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    const std::string path = kx::JoinPath(parent, name);
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0700)
      continue;
    left.push_back(path);
  }
  closedir(stream);
  for (const std::string& dir : left) RemoveTree(dir);
}

}  // namespace

std::string MakeWorkDir(const std::string& temp_path) {
  auto make_under = [](const std::string& parent) {
    g_mkdir_with_parents(parent.c_str(), 0700);
    RemoveLeftWorkDirs(parent);
    std::string pattern = WorkDirPattern(parent);
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  };
  // Not under a folder of another user's, or one that others may change: the
  // engine writes what it takes out of archives there.
  struct stat info {};
  const bool untrusted = !temp_path.empty() && lstat(temp_path.c_str(), &info) == 0 &&
                         ((info.st_uid != geteuid() && info.st_uid != 0) ||
                          ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0));
  if (!temp_path.empty() && !untrusted) {
    const std::string dir = make_under(temp_path);
    if (!dir.empty()) return dir;
  }
  const std::string dir = make_under(g_get_tmp_dir());
  if (!dir.empty() && !temp_path.empty())
    std::fprintf(stderr, "korvex: TempPath %s cannot be used; working in %s\n", temp_path.c_str(), dir.c_str());
  return dir;
}

namespace {

// A directory of this user's that no one else may enter or change.
bool PrivateDirectory(const std::string& dir) {
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 0077) == 0;
}

bool InMemory(const std::string& dir) {
  struct statfs info {};
  return statfs(dir.c_str(), &info) == 0 &&
         (info.f_type == static_cast<decltype(info.f_type)>(TMPFS_MAGIC) ||
          info.f_type == static_cast<decltype(info.f_type)>(RAMFS_MAGIC));
}

}  // namespace

std::string MakeMemoryWorkDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/' || !PrivateDirectory(runtime) || !InMemory(runtime)) return std::string();
  // Shared with the resident engine's socket; whatever is there must be ours alone,
  // as the engine writes what it takes out of archives into it.
  const std::string parent = kx::JoinPath(runtime, "korvex");
  if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  if (!PrivateDirectory(parent)) return std::string();
  RemoveLeftWorkDirs(parent);
  std::string pattern = WorkDirPattern(parent);
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

void RemoveTree(const std::string& dir) {
  if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void RemoveTreeInUse(const std::string& dir) {
  if (dir.empty()) return;
  // Renaming a directory over an empty one of our own making is atomic: paths into
  // the old name fail from then on, and what was made before is in the new one.
  const std::size_t slash = dir.rfind('/');
  std::string aside = WorkDirPattern(slash == std::string::npos ? std::string(".") : dir.substr(0, slash));
  if (mkdtemp(aside.data()) != nullptr) {
    if (rename(dir.c_str(), aside.c_str()) == 0) {
      RemoveTree(aside);
      return;
    }
    rmdir(aside.c_str());
  }
  RemoveTree(dir);
}

bool SameScannedFile(const struct stat& now, const struct stat& scanned) {
  return S_ISREG(now.st_mode) && now.st_dev == scanned.st_dev && now.st_ino == scanned.st_ino &&
         now.st_size == scanned.st_size && now.st_mtim.tv_sec == scanned.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == scanned.st_mtim.tv_nsec;
}

bool RemoveScannedFile(const std::string& path, const struct stat& scanned, int* error, std::string* removed) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *error = errno;
    return false;
  }
  const std::string target = resolved;
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = target.substr(slash + 1);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    *error = errno;
    return false;
  }
  // The name must still lead to the very file that was scanned, not to something
  // put in its place since.
  struct stat now {};
  bool done = false;
  if (fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
  } else if (!SameScannedFile(now, scanned)) {
    *error = ESTALE;
  } else if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
    *error = errno;
  } else {
    done = true;
    if (removed != nullptr) *removed = target;
  }
  close(dir_fd);
  return done;
}

}  // namespace kx::engine
