// Removes reported files, or moves them into the user's quarantine, on a thread of
// its own, so that the window never waits for the file system while a Delete of
// many files runs. The outcomes are collected for
// the main loop, which takes them in portions. Plain C++.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReportedFile.h"

namespace kx::quarantine {
class Store;
}

// One file to remove, with what its caller finds its row by again (never
// dereferenced here).
struct RemovalRequest {
  std::uintptr_t row = 0;
  std::uint64_t serial = 0;
  std::string name;
  // The file the name led to when it was reported; none: it led to no file then,
  // and nothing is removed.
  std::optional<FileIdentity> identity;
  // The quarantine's directory to move the file into; empty: it is deleted.
  std::string quarantine_dir;
  // For the quarantine's record: what was found in the file, and the check that
  // reported it.
  std::string threat;
  std::int64_t run_id = 0;
};

struct RemovalOutcome {
  std::uintptr_t row = 0;
  std::uint64_t serial = 0;
  // Meaningful only with `identity_known`.
  RemoveResult result = RemoveResult::Failed;
  int error = 0;  // for RemoveResult::Failed
  bool identity_known = true;
  // RemoveResult::Removed: the file went into the quarantine rather than away.
  bool quarantined = false;
  // Why the quarantine could not be used (it then failed, and the file stays).
  std::string problem;
};

class FileRemover {
 public:
  // `wake` is called on the remover's thread when outcomes start waiting to be taken
  // (once, until Take has found them all taken); it must be safe to call from any
  // thread.
  explicit FileRemover(std::function<void()> wake);
  // Stops as Stop does.
  ~FileRemover();
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;

  // Queues files behind those already queued; starts the thread on the first call.
  void Add(std::vector<RemovalRequest> requests);
  // Up to `most` outcomes, in the order the files were queued. `*more` says whether
  // outcomes are still waiting; when it is false, the next outcome wakes again.
  std::vector<RemovalOutcome> Take(std::size_t most, bool* more);
  // Whether nothing is queued, being removed, or waiting to be taken.
  bool Idle() const;
  // Drops what is still queued; the file being removed now is finished. What has
  // been removed can still be taken. Further Adds are ignored.
  void Cancel();
  // Cancels and waits for the file being removed now.
  void Stop();

 private:
  void Run();
  RemovalOutcome Quarantine(const RemovalRequest& request);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::deque<RemovalRequest> queued_;
  std::deque<RemovalOutcome> done_;
  bool busy_ = false;        // a file is being removed
  bool woken_ = false;       // wake was called and Take has not emptied done_ since
  bool stopping_ = false;
  std::thread thread_;
  // The thread's own connection to the quarantine, opened on its first move.
  std::unique_ptr<kx::quarantine::Store> store_;
  std::string store_dir_;
};
