// The engine that does the scanning, and the scan of one open file into a tree.
// One engine serves every scanning thread; each scan has a context of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Bases.h"
#include "ScanTree.h"
#include "EngineSettings.h"

struct cl_engine;

namespace kx::engine {

class ScanEngine {
 public:
  ScanEngine() = default;
  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;
  ~ScanEngine();

  static std::string Version();

  // Creates the engine with the limits of the settings; its temporary files go to
  // `work_dir`, a private directory.
  bool Init(const EngineSettings& settings, const std::string& work_dir, std::string* error);
  // Loads the planned bases; returns the number of signatures loaded. A base that
  // cannot be loaded is described in `problems`, and nothing of it stays in the
  // engine.
  unsigned LoadBases(const BasePlan& plan, std::vector<std::string>* problems);
  bool Compile(std::string* error);
  // Takes an engine compiled by another run over for this one: a job of the resident
  // engine, which shares that engine's memory and sets its own limits, temporary
  // directory and scan options here. Nothing of it reaches the process that loaded it.
  void Adopt(const EngineSettings& settings, const std::string& work_dir);

  // The engine makes a directory for each object it scans, and removes it after; on a
  // disk each of those waits for the disk. With `dir` (a memory file system, see
  // MakeMemoryWorkDir) those directories are made there for every object whose
  // extraction stays small: an object of more than kMemoryBudget, or one whose
  // members come to more, is scanned with its directory in the work directory (the
  // latter scanned again from the start), so that little memory is ever held by what
  // the engine takes out of archives. Empty: every object's in the work directory.
  // Set once the engine is compiled or adopted, before any scan.
  void UseMemoryDir(const std::string& dir);
  static constexpr std::size_t kMemoryBudget = 16u << 20;

  // One object to scan: an open regular file, or its contents read into memory.
  struct Request {
    int fd = -1;
    const char* data = nullptr;  // when not null, `size` bytes of the object
    std::size_t size = 0;
    std::string path;
    // A file of no particular format (plain text, unknown binary data) is not scanned.
    bool skip_plain_data = false;
    // Once this is true the engine is told to go no further: every member that it
    // would open next is passed over.
    const std::atomic<bool>* stop = nullptr;
  };
  struct Status {
    bool skipped = false;  // passed over as plain data
    // A stop cut the scan short: the root's error says so.
    bool stopped = false;
  };
  // Scans an object into the tree under `root`. Errors of the engine become the
  // root's error.
  Status Scan(const Request& request, ScanNode* root) const;

 private:
  void ApplySettings(const EngineSettings& settings, const std::string& work_dir);
  // `in_memory`: the object's directory is in the memory directory; when its
  // extraction outgrows kMemoryBudget there (or the memory file system is full) the
  // scan ends early and `*outgrown` is set: nothing of it counts.
  Status ScanOnce(const Request& request, ScanNode* root, bool retried, bool in_memory = false,
                  bool* outgrown = nullptr) const;
  // The engine has one temporary directory for all its scans, so it changes only while
  // no scan runs: scans in the same directory run side by side, and one that needs the
  // other waits until those under way have ended (and holds back new ones meanwhile).
  void EnterDir(bool in_memory) const;
  void LeaveDir() const;
  // Makes the engine, without any base, with the limits of the settings (in place of
  // the one there was); a cl_error_t.
  int NewEngine();
  // What every engine is given before its bases: its directory, no cache, limits.
  void SetUpEngine();
  bool RestoreWorkDir() const;

  cl_engine* engine_ = nullptr;
  const EngineSettings* settings_ = nullptr;
  std::string work_dir_;
  std::string memory_dir_;
  mutable std::mutex dir_mutex_;
  mutable std::condition_variable dir_free_;
  mutable bool in_memory_ = false;  // the engine's directory is memory_dir_
  mutable unsigned dir_users_ = 0;
  mutable unsigned dir_waiting_[2] = {0, 0};  // for the work directory, for the memory one
  unsigned int general_ = 0, parse_ = 0, heuristic_ = 0;
  int base_counter_ = 0;
};

}  // namespace kx::engine
