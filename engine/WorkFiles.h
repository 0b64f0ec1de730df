// The scanner's files on disk: its private work directory, and the removal of a
// scanned file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kx::engine {

// A private directory for the engine's temporary files and the links to the bases,
// under `temp_path`, or under the system's temporary directory when that cannot be
// used. Empty when neither can. Work directories that earlier runs of ours left
// there (killed before they could remove them) are removed first.
std::string MakeWorkDir(const std::string& temp_path);
// The same on a memory file system, for the engine's directory of each scan: making
// and removing one per object costs next to nothing there, while on a disk (above all
// one mounted with `discard`) each removal waits for the disk. Made in
// "$XDG_RUNTIME_DIR/korvex" when the session's runtime directory is the user's own,
// private (mode 0700) and in memory (tmpfs); empty when there is none.
std::string MakeMemoryWorkDir();
// Removes a directory with everything in it, following no link.
void RemoveTree(const std::string& dir);
// The same while threads may still be writing into it: it is first moved out of
// their way, so that nothing new can appear in it, then removed.
void RemoveTreeInUse(const std::string& dir);

// Whether a file found now is still the file that was scanned: a regular file, the
// same one (device, inode) and unchanged since (size, time of the last change).
bool SameScannedFile(const struct stat& now, const struct stat& scanned);

// Deletes the file that was scanned under `path` (following a link to it), but only
// while it is still that file (SameScannedFile).
// `*removed` is the path of the file removed, which differs from `path` when a link
// led to it: that is the name to report.
bool RemoveScannedFile(const std::string& path, const struct stat& scanned, int* error, std::string* removed = nullptr);

}  // namespace kx::engine
