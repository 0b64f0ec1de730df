/*
 * Turns each target into pipeline jobs in a fixed order. Target stats the path and submits a scan
 * job for a regular file, a report line for an excluded, failing or other path, or walks a
 * directory through Directory. Directory reads every entry, sorts the entries by name, and for
 * each one submits a scan job, descends into a subdirectory, or resolves a link through Link when
 * follow_links is set. visited_dirs_ and visited_files_, keyed by device and inode, keep a
 * directory or a linked file from being walked twice. Each step checks pipeline_.Stopped(), so a
 * stop ends the walk between entries.
 */
#include "Walker.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "FileNames.h"
#include "OutputLine.h"

namespace kx::engine {

Walker::Walker(const ConfHolder& store, const EngineSettings& settings, Pipeline& pipeline)
    : store_(store), settings_(settings), pipeline_(pipeline) {
  char buffer[PATH_MAX];
  // If getcwd fails, cwd_ stays empty and relative paths are matched against exclusions only as
  // given.
  if (getcwd(buffer, sizeof buffer) != nullptr) cwd_ = buffer;
}

bool Walker::Excluded(const std::string& path) const {
  if (store_.IsPathExlude(path)) return true;
  // A relative path such as "docs/a" is also checked as cwd_ joined with it, so exclusions written
  // as absolute paths still match it.
  return !path.empty() && path[0] != '/' && !cwd_.empty() && store_.IsPathExlude(kx::JoinPath(cwd_, path));
}

void Walker::Target(const std::string& path) {
  if (pipeline_.Stopped()) return;
  if (Excluded(path)) return Line(path, Phrase::Excluded, "", false);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Line(path, Phrase::CannotStat, std::strerror(errno), true);
  // A target that is a link is followed: after this, info describes its destination, and a
  // dangling link is reported as CannotOpen.
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0)
    return Line(path, Phrase::CannotOpen, std::strerror(errno), true);
  if (S_ISDIR(info.st_mode)) {
    // insert returns false when the same directory was already reached, by a repeated target or
    // through a link.
    if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second)
      return Line(path, Phrase::LinkToScannedPath, "", false);
    Directory(path, info.st_dev);
    return;
  }
  if (S_ISREG(info.st_mode)) {
    if (settings_.follow_links) visited_files_.insert({info.st_dev, info.st_ino});
    // Targets are named jobs that follow links, and Wanted never filters them.
    return Scan(path, true, true, false);
  }
  Line(path, Phrase::Skipped, "", false);
}

void Walker::Line(const std::string& path, Phrase phrase, const std::string& rest, bool error) {
  Job job;
  job.text = ObjectLine(0, path, phrase, rest) + "\n";
  job.error = error;
  pipeline_.Submit(std::move(job));
}

void Walker::Scan(std::string path, bool named, bool follow_link, bool skip_plain_data,
                  std::shared_ptr<const ListedDir> dir) {
  Job job;
  job.scan = true;
  if (dir) {
    job.dir = std::move(dir);
    // The offset where the last component starts, e.g. 3 for "/d/a.exe", so the job can find the
    // name within the listed directory.
    job.name_offset = path.rfind('/') + 1;
  }
  job.path = std::move(path);
  job.named = named;
  job.follow_link = follow_link;
  job.skip_plain_data = skip_plain_data;
  pipeline_.Submit(std::move(job));
}

bool Walker::Wanted(const std::string& name, bool* skip_plain_data) const {
  *skip_plain_data = false;
  if (settings_.scan_files == ScanFilesMode::All) return true;
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const bool listed = store_.IsExtInFilesTypes(extension);
  if (settings_.scan_files == ScanFilesMode::ByType) return listed;
  *skip_plain_data = !listed;
  return true;
}

void Walker::Directory(const std::string& dir, dev_t device) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return Line(dir, Phrase::CannotOpen, std::strerror(errno), true);
  std::vector<Entry> entries;
  while (const dirent* entry = readdir(stream)) {
    // A directory of a million entries takes a while to read.
    if (pipeline_.Stopped()) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.push_back({entry->d_name, entry->d_type, entry->d_ino});
  }
  // The handle is taken from the stream's descriptor before closedir, and every scan job from this
  // directory shares it.
  const std::shared_ptr<const ListedDir> listed = ListedDir::Open(dirfd(stream));
  closedir(stream);
  // Reading order is the file system's; names give the same order every time.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  for (Entry& entry : entries) {
    if (pipeline_.Stopped()) return;
    std::string path = kx::JoinPath(dir, entry.name);
    if (Excluded(path)) {
      Line(path, Phrase::Excluded, "", false);
      continue;
    }
    if (entry.type == DT_UNKNOWN) {
      struct stat info {};
      if (lstat(path.c_str(), &info) != 0) {
        Line(path, Phrase::CannotStat, std::strerror(errno), true);
        continue;
      }
      // Any other kind becomes DT_FIFO, which no branch below handles, so it is passed over.
      entry.type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_FIFO;
    }
    bool skip_plain_data = false;
    if (entry.type == DT_REG) {
      // The listed directory's device is paired with readdir's inode, so no stat is needed for
      // each file.
      if (settings_.follow_links) visited_files_.insert({device, entry.inode});
      if (Wanted(entry.name, &skip_plain_data)) Scan(std::move(path), false, false, skip_plain_data, listed);
    } else if (entry.type == DT_DIR) {
      if (!settings_.scan_subdirectories) continue;
      struct stat info {};
      // lstat gives the pair that visited_dirs_ is keyed on and the device passed down to the
      // entries below.
      if (lstat(path.c_str(), &info) != 0) {
        Line(path, Phrase::CannotStat, std::strerror(errno), true);
        continue;
      }
      if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second) {
        Line(path, Phrase::LinkToScannedPath, "", false);
        continue;
      }
      Directory(path, info.st_dev);
    } else if (entry.type == DT_LNK && settings_.follow_links) {
      Link(path, entry.name);
    }
    // Other kinds (pipes, sockets, devices) and links not to follow are not objects
    // to scan.
  }
}

void Walker::Link(const std::string& path, const std::string& name) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Line(path, Phrase::CannotOpen, std::strerror(errno), true);
  if (S_ISDIR(info.st_mode)) {
    if (!settings_.scan_subdirectories) return;
    if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second)
      return Line(path, Phrase::LinkToScannedPath, "", false);
    return Directory(path, info.st_dev);
  }
  if (!S_ISREG(info.st_mode)) return;
  // visited_files_ also holds files met directly, so a link to one already seen is reported
  // instead of scanned again.
  if (!visited_files_.insert({info.st_dev, info.st_ino}).second)
    return Line(path, Phrase::LinkToScannedPath, "", false);
  bool skip_plain_data = false;
  if (Wanted(name, &skip_plain_data)) Scan(path, false, true, skip_plain_data);
}
}  // namespace kx::engine
