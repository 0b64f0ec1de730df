#include "Bases.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "FileNames.h"

namespace kx::engine {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

bool IsEngineBaseExtension(const std::string& extension) {
  static const std::set<std::string> known = {
      "cvd", "cld", "cud", "db",  "hdb", "hsb", "hdu", "hsu", "mdb", "msb", "mdu", "msu",  "ndb",
      "ndu", "ldb", "ldu", "sdb", "zmd", "rmd", "idb", "cdb", "cat", "crb", "fp",  "sfp", "ign",
      "ign2", "ftm", "pdb", "gdb", "wdb", "cbc", "yar", "yara", "pwdb", "imp", "cfg", "info"};
  return known.count(Lower(extension)) != 0;
}

std::string EngineBaseName(const std::string& file_name) {
  const std::string extension = Extension(file_name);
  if (Lower(extension) == "vdb") {
    const std::string stem = file_name.substr(0, file_name.size() - 4);
    const std::string inner = Extension(stem);
    if (inner.empty() || !IsEngineBaseExtension(inner)) return std::string();
    return stem.substr(0, stem.size() - inner.size()) + Lower(inner);
  }
  return IsEngineBaseExtension(extension) ? file_name : std::string();
}

BasePlan PlanBases(const StringList& masks) {
  BasePlan plan;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& mask : masks) {
    if (mask.empty()) continue;
    glob_t found{};
    const int status = glob(mask.c_str(), 0, nullptr, &found);
    if (status == 0) {
      for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        const std::string path = found.gl_pathv[i];
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
          plan.problems.push_back(path + ": cannot be read");
          continue;
        }
        if (!seen.insert({info.st_dev, info.st_ino}).second) continue;
        if (S_ISDIR(info.st_mode)) {
          plan.bases.push_back({path, std::string()});
          continue;
        }
        if (!S_ISREG(info.st_mode)) {
          plan.problems.push_back(path + ": not a file");
          continue;
        }
        const std::string name = kx::BaseName(path);
        const std::string load_name = EngineBaseName(name);
        if (load_name.empty()) {
          // Other files beside the bases (notes, the updater's state) are no concern.
          if (Lower(Extension(name)) == "vdb")
            plan.problems.push_back(path + ": unknown kind of signatures (name it like eicar.ndb.vdb)");
        } else {
          plan.bases.push_back({path, load_name == name ? std::string() : load_name});
        }
      }
    }
    globfree(&found);
  }
  return plan;
}

}  // namespace kx::engine
