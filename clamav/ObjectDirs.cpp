#include "ObjectDirs.h"

#include <clamav.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NextDefinition.h"

namespace kx::engine {

namespace {

using NameFunction = char* (*)(const char* dir, const char* prefix);
using RemoveFunction = int (*)(const char* dir);
using MakeDirFunction = int (*)(const char* path, mode_t mode);

NameFunction EngineTempName() {
  static const NameFunction next = NextDefinition<NameFunction>("cli_gentemp_with_prefix", "CLAMAV_PRIVATE");
  return next;
}

RemoveFunction EngineRemoveDirs() {
  static const RemoveFunction next = NextDefinition<RemoveFunction>("cli_rmdirs", "CLAMAV_PRIVATE");
  return next;
}

MakeDirFunction SystemMakeDir() {
  static const MakeDirFunction next = NextDefinition<MakeDirFunction>("mkdir", nullptr);
  return next;
}

// The engine versions that make a directory for every object, through the two
// functions of theirs that are stood in for here, with these arguments.
bool EngineMakesObjectDirs() {
  static const bool makes = [] {
    int major = 0, minor = 0;
    if (std::sscanf(cl_retver(), "%d.%d", &major, &minor) != 2) return false;
    return (major == 0 && minor >= 104) || (major == 1 && minor <= 4);
  }();
  return makes;
}

// The prefix the engine names an object's directory with: the time of the scan and
// "-scantemp" ("20261213_101500-scantemp").
bool ObjectDirPrefix(const char* prefix) {
  static constexpr char kTail[] = "-scantemp";
  static constexpr std::size_t kTimeLength = 15;  // YYYYMMDD_HHMMSS
  if (prefix == nullptr || std::strlen(prefix) != kTimeLength + sizeof kTail - 1) return false;
  for (std::size_t i = 0; i < kTimeLength; ++i) {
    const bool digit = prefix[i] >= '0' && prefix[i] <= '9';
    if (i == 8 ? prefix[i] != '_' : !digit) return false;
  }
  return std::strcmp(prefix + kTimeLength, kTail) == 0;
}

// A thread's directory under one engine directory (there are two: in memory and on
// the disk).
struct ObjectDir {
  std::string path;
  bool made = false;  // made, and not removed since
  bool used = false;  // the object at hand put something under it
  unsigned generation = 0;
};

std::atomic<unsigned> dirs_generation{0};
std::atomic<unsigned> next_thread_number{0};

// Plain values first, so that the many calls of threads that never scan look at
// nothing more.
thread_local bool thread_has_dirs = false;
thread_local unsigned thread_number = 0;
thread_local std::vector<ObjectDir> thread_dirs;

ObjectDir* FindDir(const char* path) {
  if (!thread_has_dirs || path == nullptr) return nullptr;
  for (ObjectDir& dir : thread_dirs)
    if (dir.path == path) return &dir;
  return nullptr;
}

// Something is about to be made under `path`: the directory it is in is no longer
// empty.
void NoteUse(const char* path) {
  if (!thread_has_dirs || path == nullptr) return;
  for (ObjectDir& dir : thread_dirs) {
    const std::size_t length = dir.path.size();
    if (std::strncmp(path, dir.path.c_str(), length) == 0 && (path[length] == '\0' || path[length] == '/'))
      dir.used = true;
  }
}

bool Current(const ObjectDir& dir) {
  return dir.made && dir.generation == dirs_generation.load(std::memory_order_relaxed);
}

// A directory of this user's that no one else may enter: one of the engine's
// directories that outlived this thread's record of it.
bool OwnPrivateDir(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
}

char* ObjectDirName(const char* engine_dir) {
  if (!thread_has_dirs) {
    thread_number = next_thread_number.fetch_add(1, std::memory_order_relaxed);
    thread_has_dirs = true;
  }
  const std::string path = std::string(engine_dir) + "/scantemp." + std::to_string(thread_number);
  ObjectDir* dir = FindDir(path.c_str());
  if (dir == nullptr) {
    thread_dirs.push_back(ObjectDir{path});
    dir = &thread_dirs.back();
  }
  // An object before this one left something behind (its scan ended before the
  // engine removed its directory): removed now, as the engine would have.
  if (dir->used) {
    if (EngineRemoveDirs() != nullptr) EngineRemoveDirs()(dir->path.c_str());
    dir->made = false;
  }
  dir->used = false;
  return strdup(dir->path.c_str());
}

}  // namespace

void ForgetObjectDirs() { dirs_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kx::engine

using kx::engine::ObjectDir;

// The engine's name for a temporary file or directory under `dir`: for the directory
// of an object, the thread's own; any other is counted as a use of the directory it
// is in.
extern "C" char* cli_gentemp_with_prefix(const char* dir, const char* prefix) {
  if (dir != nullptr && kx::engine::ObjectDirPrefix(prefix) && kx::engine::EngineMakesObjectDirs())
    return kx::engine::ObjectDirName(dir);
  kx::engine::NoteUse(dir);
  const kx::engine::NameFunction next = kx::engine::EngineTempName();
  return next != nullptr ? next(dir, prefix) : nullptr;
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
  const kx::engine::MakeDirFunction next = kx::engine::SystemMakeDir();
  ObjectDir* dir = kx::engine::FindDir(path);
  if (dir == nullptr) return next(path, mode);
  if (kx::engine::Current(*dir)) return 0;
  const int saved = errno;
  int made = next(path, mode);
  if (made != 0 && errno == EEXIST && kx::engine::OwnPrivateDir(path)) {
    errno = saved;
    made = 0;
  }
  if (made == 0) {
    dir->made = true;
    dir->generation = kx::engine::dirs_generation.load(std::memory_order_relaxed);
  }
  return made;
}

// The engine's removal of an object's directory with all in it: the thread's own
// stays when the object put nothing in it.
extern "C" int cli_rmdirs(const char* path) {
  ObjectDir* dir = kx::engine::FindDir(path);
  if (dir != nullptr) {
    if (kx::engine::Current(*dir) && !dir->used) return 0;
    dir->made = false;
    dir->used = false;
  }
  const kx::engine::RemoveFunction next = kx::engine::EngineRemoveDirs();
  return next != nullptr ? next(path) : -1;
}
