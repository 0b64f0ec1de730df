// The user's own update list and ClamAV's public mirror in it, and whether the
// system already keeps ClamAV's databases current. Plain C++.
#pragma once

#include <ctime>
#include <string>

namespace kx {

// ClamAV's public database mirror, as an entry of an update list.
inline constexpr const char* PublicMirrorEntry = "mirror https://database.clamav.net";

// Whether an update list's text holds the public mirror as an entry (not commented out).
bool HoldsPublicMirror(const std::string& list);
// The list's text with the public mirror entered or taken out; every other line,
// comments included, stays as it was.
std::string WithPublicMirror(const std::string& list, bool enabled);

// Enters or takes the public mirror out of the update list `file` (made when
// missing). False with errno set when the file cannot be read or written.
bool SetPublicMirror(const std::string& file, bool enabled);
// Whether the list `file` holds the public mirror; false when it cannot be read.
bool FileHoldsPublicMirror(const std::string& file);

// Whether the system's freshclam keeps ClamAV's databases in `dir` current: a daily
// database there refreshed in the last three days.
bool SystemDatabasesKeptCurrent(const std::string& dir, std::time_t now);

}  // namespace kx
