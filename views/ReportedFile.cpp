#include "ReportedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileNames.h"
#include "SystemPaths.h"

namespace {

// The directory part and the entry of a path; false when the path names no entry
// ("/", a name ending in "/", "." or "..").
bool SplitEntry(const std::string& path, std::string* dir, std::string* entry) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  *entry = path.substr(slash + 1);
  if (*entry == "." || *entry == "..") return false;
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

// The directory descriptor and entry of a reported name; -1 when there is none.
int OpenDirectory(const std::string& name, std::string* entry) {
  std::string dir;
  if (!SplitEntry(ReportedPath(name), &dir, entry)) {
    errno = ENOENT;
    return -1;
  }
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the entry is still the file recorded: the entry itself, or, for a link,
// what it leads to (the scanner reads a named link's target).
bool SameFile(int dir_fd, const std::string& entry, bool link, const kx::FileStamp& recorded) {
  const std::optional<kx::FileStamp> own = kx::StampAt(dir_fd, entry, false);
  if (own && *own == recorded) return true;
  if (!link) return false;
  const std::optional<kx::FileStamp> target = kx::StampAt(dir_fd, entry, true);
  return target && *target == recorded;
}

}  // namespace

std::optional<FileIdentity> IdentifyReportedFile(const std::string& name) {
  std::string entry;
  const int dir_fd = OpenDirectory(name, &entry);
  if (dir_fd < 0) return std::nullopt;
  struct stat dir_status;
  std::optional<FileIdentity> identity;
  if (fstat(dir_fd, &dir_status) == 0) {
    if (const std::optional<kx::FileStamp> file = kx::StampAt(dir_fd, entry, false))
      identity = FileIdentity{dir_status.st_dev, dir_status.st_ino, *file};
  }
  close(dir_fd);
  return identity;
}

std::optional<FileIdentity> IdentifyReportedFile(const std::string& name, const kx::FileStamp& scanned) {
  std::string entry;
  const int dir_fd = OpenDirectory(name, &entry);
  if (dir_fd < 0) return std::nullopt;
  struct stat dir_status;
  std::optional<FileIdentity> identity;
  if (fstat(dir_fd, &dir_status) == 0) identity = FileIdentity{dir_status.st_dev, dir_status.st_ino, scanned};
  close(dir_fd);
  return identity;
}

RemoveResult RemoveReportedFile(const std::string& name, const FileIdentity& identity, int* error) {
  std::string entry;
  const int dir_fd = OpenDirectory(name, &entry);
  if (dir_fd < 0) {
    *error = errno;
    // A name whose directory is gone leads nowhere any more.
    return errno == ENOENT ? RemoveResult::Gone : RemoveResult::Failed;
  }
  RemoveResult result = RemoveResult::Failed;
  struct stat status;
  if (fstat(dir_fd, &status) != 0) {
    *error = errno;
  } else if (status.st_dev != identity.dir_dev || status.st_ino != identity.dir_ino) {
    result = RemoveResult::NotTheFile;
  } else if (fstatat(dir_fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    if (errno == ENOENT) result = RemoveResult::Gone;
  } else if (!SameFile(dir_fd, entry, S_ISLNK(status.st_mode), identity.file)) {
    result = RemoveResult::Changed;
  } else if (S_ISDIR(status.st_mode)) {
    *error = EISDIR;
  } else if (unlinkat(dir_fd, entry.c_str(), 0) != 0) {
    *error = errno;
  } else {
    result = RemoveResult::Removed;
  }
  close(dir_fd);
  return result;
}
