// The engine that does the scanning, and the scan of one open file into a tree.
// One engine serves every scanning thread; each scan has a context of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Bases.h"
#include "ScanTree.h"
#include "Settings.h"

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
  // cannot be loaded is described in `problems`.
  unsigned LoadBases(const BasePlan& plan, std::vector<std::string>* problems);
  bool Compile(std::string* error);

  // Scans an open regular file. With `skip_plain_data` a file of no particular
  // format (plain text, unknown binary data) is not scanned and `*skipped` set.
  // Errors of the engine become the root's error.
  void Scan(int fd, const std::string& path, ScanNode* root, bool skip_plain_data, bool* skipped) const;
  // The same for a file already read into memory.
  void ScanMemory(const char* data, std::size_t size, const std::string& path, ScanNode* root, bool skip_plain_data,
                  bool* skipped) const;

 private:
  enum class Source { Descriptor, Memory };
  void ScanSource(int fd, const char* data, std::size_t size, const std::string& path, ScanNode* root,
                  bool skip_plain_data, bool* skipped, bool retried) const;
  bool RestoreWorkDir() const;

  cl_engine* engine_ = nullptr;
  const EngineSettings* settings_ = nullptr;
  std::string work_dir_;
  unsigned int general_ = 0, parse_ = 0, heuristic_ = 0;
  int base_counter_ = 0;
};

}  // namespace kx::engine
