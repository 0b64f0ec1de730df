// The engine that does the scanning, and the scan of one open file into a tree.
// One engine serves every scanning thread; each scan has a context of its own.
#pragma once

#include <atomic>
#include <cstddef>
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
  Status ScanOnce(const Request& request, ScanNode* root, bool retried) const;
  // Makes the engine, without any base, with the limits of the settings (in place of
  // the one there was); a cl_error_t.
  int NewEngine();
  bool RestoreWorkDir() const;

  cl_engine* engine_ = nullptr;
  const EngineSettings* settings_ = nullptr;
  std::string work_dir_;
  unsigned int general_ = 0, parse_ = 0, heuristic_ = 0;
  int base_counter_ = 0;
};

}  // namespace kx::engine
