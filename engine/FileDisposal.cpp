/*
 * Deletes or quarantines a file that a scan condemned. With quarantine off it hands the work to
 * RemoveScannedFile. Otherwise it resolves the path to the file itself and checks with lstat and
 * SameScannedFile that this is still the scanned file. It then opens the quarantine store, at most
 * once per disposer and under the mutex, and turns the store's MoveResult into a Disposed with an
 * errno. A store that failed to open is not retried, and its stored reason is reported for every
 * later file.
 */
#include "FileDisposal.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "QuarantineStore.h"
#include "WorkFiles.h"

namespace kx::engine {

FileDisposer::FileDisposer(const EngineSettings& settings)
    : quarantine_(settings.quarantine), store_path_(settings.quarantine_path), run_id_(settings.quarantine_run) {}

FileDisposer::~FileDisposer() = default;

Disposed FileDisposer::Dispose(const std::string& path, const struct stat& scanned, const std::string& threat) {
  Disposed disposed;
  if (!quarantine_) {
    disposed.done = RemoveScannedFile(path, scanned, &disposed.error, &disposed.path);
    return disposed;
  }
  // The file itself, as a removal finds it: a link that leads to it stays.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    disposed.error = errno;
    return disposed;
  }
  struct stat now {};
  if (lstat(resolved, &now) != 0) {
    disposed.error = errno;
    return disposed;
  }
  // A name that now leads to a different file gets ESTALE, and that file is left untouched.
  if (!SameScannedFile(now, scanned)) {
    disposed.error = ESTALE;
    return disposed;
  }
  // The lock covers both the single open and each move, so concurrent callers share one store.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) {
    opened_ = true;
    store_ = quarantine::Store::Open(store_path_, &open_failure_);
  }
  if (!store_) {
    // Nothing is deleted that was to be kept: the file stays where it is.
    disposed.error = EACCES;
    disposed.why = "Cannot move " + std::string(resolved) + " to the quarantine: " + open_failure_;
    return disposed;
  }
  quarantine::Expected expected;
  expected.file.dev = scanned.st_dev;
  expected.file.ino = scanned.st_ino;
  expected.file.size = scanned.st_size;
  expected.file.mtime_sec = scanned.st_mtim.tv_sec;
  expected.file.mtime_nsec = static_cast<std::uint32_t>(scanned.st_mtim.tv_nsec);
  expected.check_birth = false;
  std::int64_t id = 0;
  int error = 0;
  switch (store_->Move(resolved, expected, threat, run_id_, &id, &error)) {
    case quarantine::MoveResult::Moved:
      disposed.done = true;
      disposed.quarantined = true;
      // The resolved name, not the link that was scanned, is what the caller reports as gone.
      disposed.path = resolved;
      return disposed;
    case quarantine::MoveResult::Gone:
      disposed.error = ENOENT;
      return disposed;
    case quarantine::MoveResult::NotTheFile:
    case quarantine::MoveResult::Changed:
      disposed.error = ESTALE;
      return disposed;
    case quarantine::MoveResult::Failed:
      break;
  }
  // A Failed result that carries no error of its own is reported as EIO.
  disposed.error = error != 0 ? error : EIO;
  disposed.why = "Cannot move " + std::string(resolved) + " to the quarantine " + store_->Dir() + ": " +
                 std::strerror(disposed.error);
  return disposed;
}

}  // namespace kx::engine
