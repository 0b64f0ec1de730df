// The file behind a reported name, as the scanner read it, and its removal only
// while the name still leads to that very file, unchanged. Plain C++.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "FileNames.h"
#include "FileStamp.h"

// Where a reported file was: its directory (reached as the scanner reached it, links
// followed) and the file itself: the one the scanner read, or, from a scanner that
// does not tell, the entry (not followed) when the report arrived.
struct FileIdentity {
  dev_t dir_dev = 0;
  ino_t dir_ino = 0;
  kx::FileStamp file;
};

using kx::ReportedPath;

// The identity of the file a reported name leads to now; none when it leads to no
// file (it does not exist, or it names no entry of a directory).
std::optional<FileIdentity> IdentifyReportedFile(const std::string& name);
// The identity of the file the scanner read (`scanned`) under a reported name; none
// when the name's directory cannot be reached.
std::optional<FileIdentity> IdentifyReportedFile(const std::string& name, const kx::FileStamp& scanned);

enum class RemoveResult {
  Removed,     // the file was removed
  Gone,        // the name no longer leads anywhere: nothing to remove
  NotTheFile,  // a directory on the way now leads to something else
  Changed,     // the name leads to another file, or to the file changed since the check
  Failed,      // the removal failed; see the error number
};

// Removes the file `name` leads to, through the directory recorded in `identity`,
// only if both are still the ones recorded: the same directory, and the same file
// (device, inode, birth time, size and modification time). Nothing reached through
// a link or a directory that changed since is touched. A name that is a symbolic
// link is removed (the link alone) while the link or what it leads to is the file.
RemoveResult RemoveReportedFile(const std::string& name, const FileIdentity& identity, int* error);
