#include "FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool OpenToOthers(const struct stat& status) {
  // A shared directory with the sticky bit (such as /tmp) lets nobody replace
  // another's entries, but a tree of one user's is no such directory.
  return !S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

Distrust DistrustOf(const std::string& path, bool any_owner_behind_link) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return Distrust::None;
  if (!TrustedOwner(status.st_uid)) return Distrust::OtherOwner;
  if (OpenToOthers(status)) return Distrust::OpenToOthers;
  if (!S_ISLNK(status.st_mode)) return Distrust::None;
  if (stat(path.c_str(), &status) != 0) return Distrust::None;  // leads nowhere: nothing is read
  if (!any_owner_behind_link && !TrustedOwner(status.st_uid)) return Distrust::OtherOwner;
  if (OpenToOthers(status)) return Distrust::OpenToOthers;
  return Distrust::None;
}

std::string DistrustText(Distrust reason) {
  switch (reason) {
    case Distrust::None: return std::string();
    case Distrust::OtherOwner: return "belongs to another user";
    case Distrust::OpenToOthers: return "is writable by group or others";
  }
  return std::string();
}

std::string RefusalText(const std::string& path, Distrust reason) {
  if (reason == Distrust::None) return std::string();
  return path + " is not used: it " + DistrustText(reason);
}

}  // namespace kx
