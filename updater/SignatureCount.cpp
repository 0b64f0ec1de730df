/*
 * Sums libclamav's signature counts over every base PlanBases picks from the masks. A base with a
 * load name is counted through a link under that name in its own new subdirectory of work_dir
 * ("count0", "count1", …), so equal load names never clash. A base whose directory, link or count
 * fails adds nothing, so the total can come out short instead of failing.
 */
#include "SignatureCount.h"

#include <clamav.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bases.h"
#include "FileNames.h"

namespace kx::updater {

unsigned long CountSignatures(const StringList& masks, const std::string& work_dir) {
  const engine::BasePlan plan = engine::PlanBases(masks);
  unsigned long total = 0;
  unsigned counter = 0;
  for (const engine::BaseFile& base : plan.bases) {
    std::string path = base.path;
    if (!base.load_name.empty()) {
      // libclamav tells a base's kind by its name, as the scanner does when it loads.
      const std::string dir = kx::JoinPath(work_dir, "count" + std::to_string(counter++));
      path = kx::JoinPath(dir, base.load_name);
      if (mkdir(dir.c_str(), 0700) != 0 || symlink(base.path.c_str(), path.c_str()) != 0) continue;
    }
    unsigned int signatures = 0;
    if (cl_countsigs(path.c_str(), CL_COUNTSIGS_ALL, &signatures) == CL_SUCCESS) total += signatures;
  }
  return total;
}

}  // namespace kx::updater
