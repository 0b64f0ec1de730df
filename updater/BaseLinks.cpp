/*
 * Publishes fetched databases to the scanner by making each "<name>.vdb" in the bases directory a
 * symbolic link to the file of that name in the update directory. Each link is built under a
 * temporary name and renamed over the old one. With remove_others, links into the update directory
 * that no longer match a current name are unlinked. RemoveLeftovers clears what a cut-short run
 * left behind: directories starting with kTempDirPrefix, and half-made links starting with
 * kNewLinkPrefix, the same prefix PublishBases gives its temporary links.
 */
#include "BaseLinks.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileNames.h"

namespace kx::updater {

namespace {

// A link being made is named so that no bases mask ("*.vdb") and no list of bases
// (names holding "vdb") takes it for a base.
constexpr const char* kNewLinkPrefix = ".kx-updating.";
constexpr const char* kBaseSuffix = ".vdb";

// rfind from position 0 can only match at the start, so this is true only when text begins with
// prefix.
bool HasPrefix(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Gives an empty string when path is no link, cannot be read, or its target fills the whole
// 4096-byte buffer and may be cut. Such a target then never equals a real one.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t size = readlink(path.c_str(), target, sizeof target);
  if (size < 0 || static_cast<std::size_t>(size) >= sizeof target) return std::string();
  return std::string(target, static_cast<std::size_t>(size));
}

// A directory that cannot be opened gives an empty list, so callers then do nothing with it.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
  }
  return names;
}

// Returning 0 keeps nftw walking even after a failed remove.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);  // what cannot be removed now is tried again by the next run
  return 0;
}

std::string Shown(const std::string& path) { return kx::DisplayName(path); }

}  // namespace

// A name is skipped unless it is a regular file in update_dir. For "daily.cvd" the link is
// bases_dir/daily.cvd.vdb. Links already leading to the right target are not touched.
std::vector<std::string> PublishBases(const std::string& update_dir, const std::string& bases_dir,
                                      const std::set<std::string>& names, bool remove_others) {
  std::vector<std::string> problems;
  unsigned counter = 0;
  for (const std::string& name : names) {
    const std::string target = kx::JoinPath(update_dir, name);
    struct stat info {};
    if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::string link = kx::JoinPath(bases_dir, name + kBaseSuffix);
    struct stat existing {};
    if (lstat(link.c_str(), &existing) == 0) {
      if (S_ISLNK(existing.st_mode) && LinkTarget(link) == target) continue;
      if (!S_ISLNK(existing.st_mode)) {
        problems.push_back(Shown(link) + " is not a link of the updater; it is left as it is and " + Shown(name) +
                           " is not used");
        continue;
      }
    }
    // The process id and the counter make each temporary name distinct, such as
    // ".kx-updating.1234.0". The unlink first clears a stale one left by an earlier process with
    // the same id, so symlink does not fail on it.
    const std::string fresh = kx::JoinPath(bases_dir, std::string(kNewLinkPrefix) + std::to_string(getpid()) + "." +
                                                          std::to_string(counter++));
    unlink(fresh.c_str());
    // The rename replaces the link in one step. On either failure errno is the failing call's, and
    // the half-made link is removed.
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
      problems.push_back(Shown(link) + ": " + std::strerror(errno));
      unlink(fresh.c_str());
    }
  }
  // Links to databases that are no longer fetched (a url taken out of the list, a
  // ".cvd" that became a ".cld") go; the files themselves stay for the library.
  if (!remove_others) return problems;
  // The trailing "/" keeps targets in a sibling directory whose name merely starts the same from
  // counting as the updater's.
  const std::string own_prefix = update_dir + "/";
  for (const std::string& entry : Entries(bases_dir)) {
    const std::string path = kx::JoinPath(bases_dir, entry);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    const std::string target = LinkTarget(path);
    // Links leading anywhere else belong to someone else and stay.
    if (!HasPrefix(target, own_prefix.c_str())) continue;
    const std::string name = target.substr(own_prefix.size());
    // A link stays only if its target is a current name, its own name is exactly that name plus
    // ".vdb", and the target still exists. So "old.vdb" pointing at a current "daily.cvd" is still
    // removed.
    const bool current = names.count(name) != 0 && entry == name + kBaseSuffix && access(target.c_str(), F_OK) == 0;
    if (!current) unlink(path.c_str());
  }
  return problems;
}

// FTW_DEPTH empties each directory before it is removed, and FTW_PHYS removes links instead of
// following them. At most 16 directories are held open.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void RemoveLeftovers(const std::string& update_dir, const std::string& bases_dir) {
  for (const std::string& entry : Entries(update_dir)) {
    if (!HasPrefix(entry, kTempDirPrefix)) continue;
    const std::string path = kx::JoinPath(update_dir, entry);
    struct stat info {};
    // lstat, so an entry that is a link is unlinked, not followed.
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      RemoveTree(path);
    else
      unlink(path.c_str());
  }
  for (const std::string& entry : Entries(bases_dir)) {
    if (!HasPrefix(entry, kNewLinkPrefix)) continue;
    const std::string path = kx::JoinPath(bases_dir, entry);
    struct stat info {};
    // Only links are removed; a regular file with the prefix stays.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) unlink(path.c_str());
  }
}

}  // namespace kx::updater
