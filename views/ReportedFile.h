// The file behind a reported name, as it was when the scanner reported it, and its
// removal only while the name still leads to that very file. Plain C++.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Where a reported file was: its directory (reached as the scanner reached it, links
// followed) and the entry itself (not followed).
struct FileIdentity {
  dev_t dir_dev = 0;
  ino_t dir_ino = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The absolute path of a reported name: relative names are relative to /win/.
std::string ReportedPath(const std::string& name);

// The identity of the file a reported name leads to now; none when it leads to no
// file (it does not exist, or it names no entry of a directory).
std::optional<FileIdentity> IdentifyReportedFile(const std::string& name);

enum class RemoveResult {
  Removed,     // the file was removed
  Gone,        // the name no longer leads anywhere: nothing to remove
  NotTheFile,  // the name, or a directory on the way, now leads to something else
  Failed,      // the removal failed; see the error number
};

// Removes the file `name` leads to, through the directory recorded in `identity`,
// only if both are still the ones recorded. Nothing reached through a link or a
// directory that changed since is touched.
RemoveResult RemoveReportedFile(const std::string& name, const FileIdentity& identity, int* error);
