// The walk over the targets: each target, and every directory below one, turned
// into jobs of the pipeline in a fixed order.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ConfHolder.h"
#include "Pipeline.h"
#include "EngineSettings.h"

namespace kx::engine {

// Walks the targets in order and turns them into jobs.
class Walker {
 public:
  Walker(const ConfHolder& store, const EngineSettings& settings, Pipeline& pipeline);

  void Target(const std::string& path);

 private:
  struct Entry {
    std::string name;
    unsigned char type;
    ino_t inode;
  };

  bool Excluded(const std::string& path) const;

  void Line(const std::string& path, Phrase phrase, const std::string& rest, bool error);

  void Scan(std::string path, bool named, bool follow_link, bool skip_plain_data,
            std::shared_ptr<const ListedDir> dir = nullptr);

  // A file met in a directory: whether to scan it, and whether only if it has a
  // format (ScanFiles ByFormat; an extension of FilesTypes is scanned anyway, for
  // formats that have no mark of their own such as DOS programs).
  bool Wanted(const std::string& name, bool* skip_plain_data) const;

  void Directory(const std::string& dir, dev_t device);

  void Link(const std::string& path, const std::string& name);

  const ConfHolder& store_;
  const EngineSettings& settings_;
  Pipeline& pipeline_;
  std::string cwd_;
  std::set<std::pair<dev_t, ino_t>> visited_dirs_;
  std::set<std::pair<dev_t, ino_t>> visited_files_;
};

}  // namespace kx::engine
