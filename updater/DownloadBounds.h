// The bounds every download of the updater keeps: a largest database and a longest
// download, and redirects only to http and https.
//
// libfreshclam passes none of these on to libcurl (its settings are a connect time-out
// and a stall limit), so the updater sets them itself on each of the library's
// transfers: the program's own curl_easy_perform stands in front of libcurl's (the
// library calls it through the dynamic linker), sets the bounds, runs libcurl's and
// notes how the transfer ended. Below that, the process may make no file larger than
// the size bound (RLIMIT_FSIZE; SIGXFSZ only noted, so a write past it fails instead
// of killing the updater), which also holds for what the library copies itself.
#pragma once

#include <cstdint>
#include <string>

namespace kx::updater {

struct DownloadBounds {
  std::uint64_t max_bytes = 1024ull << 20;  // the largest file a download may make
  int seconds = 1800;                        // the longest one transfer may take
};

// How the transfers since the last ForgetTransfers() failed, the gravest first: a
// bound or the disk ends a download in words of its own, anything else in libcurl's.
struct TransferFailure {
  enum class Kind { None, TooLarge, TooLong, DiskFull, SchemeNotAllowed, TooManyRedirects, Other };
  Kind kind = Kind::None;
  std::string library_reason;  // libcurl's own words (or the HTTP status), when there are any
};

// Applies `bounds` to every transfer from now on and to the files of this process;
// `temp_dir` is where the downloads are written (looked at when a write fails). False
// with errno set when the file size limit cannot be set.
bool ApplyDownloadBounds(const DownloadBounds& bounds, const std::string& temp_dir);
const DownloadBounds& CurrentDownloadBounds();

// Starts a new database: forgets how earlier transfers ended.
void ForgetTransfers();
// How this database's transfers failed (Kind::None when none failed or none ran).
TransferFailure LastTransferFailure();
// Notes a failure found outside a transfer (a copy of a local file that came short).
void NoteFailure(TransferFailure::Kind kind, const std::string& library_reason);

// Whether the file system of `path` has (next to) no room left for this user.
bool FileSystemFull(const std::string& path);

// A size in the largest whole unit: "1 GiB", "1536 MiB", "64 KiB", "100 bytes".
std::string SizeText(std::uint64_t bytes);

// The user's words for a failure of a bound or of the disk; empty for Kind::None and
// Kind::Other, whose words depend on what the library reported.
std::string BoundReason(const TransferFailure& failure, const DownloadBounds& bounds);

}  // namespace kx::updater
