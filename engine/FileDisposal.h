// How a scanned file that a cure or a Delete action condemned leaves its place:
// deleted, or, when the settings say `Quarantine = Yes`, moved into the user's
// quarantine (QuarantinePath), from which it can be given back. Either way only
// while its name still leads to the very file that was scanned (SameScannedFile).
// Done by the process that keeps the user's rights: the supervisor of a confined
// run, or the run itself when it is not confined.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "EngineSettings.h"

namespace kx::quarantine {
class Store;
}

namespace kx::engine {

struct Disposed {
  bool done = false;
  bool quarantined = false;  // moved into the quarantine rather than deleted
  int error = 0;             // when not done
  // The name of the file that went: a followed link leads elsewhere, and that is
  // the name to report.
  std::string path;
  // When not done and the quarantine was to take it: why not, for the log.
  std::string why;
};

class FileDisposer {
 public:
  explicit FileDisposer(const EngineSettings& settings);
  ~FileDisposer();
  FileDisposer(const FileDisposer&) = delete;
  FileDisposer& operator=(const FileDisposer&) = delete;

  // Deletes or quarantines the file scanned under `path`, found to carry `threat`.
  Disposed Dispose(const std::string& path, const struct stat& scanned, const std::string& threat);

 private:
  const bool quarantine_;
  const std::string store_path_;
  const std::int64_t run_id_;
  std::mutex mutex_;
  // Opened at the first file that goes: a run that removes nothing leaves the
  // store alone. `open_failure_` says why it could not be opened.
  bool opened_ = false;
  std::unique_ptr<quarantine::Store> store_;
  std::string open_failure_;
};

}  // namespace kx::engine
