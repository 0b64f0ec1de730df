#include "Bases.h"

#include <clamav.h>
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileNames.h"
#include "FileTrust.h"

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

// A file planned as a base: a regular file, used once however often it is named.
// Anything else (a link to a device, a pipe) would be read by the engine forever.
bool UsableFile(const std::string& path, BasePlan* plan, std::set<std::pair<dev_t, ino_t>>* seen) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    plan->problems.push_back(path + ": cannot be read");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    plan->problems.push_back(path + ": not a file");
    return false;
  }
  return seen->insert({info.st_dev, info.st_ino}).second;
}

// Signatures decide what a check reports and deletes: a base that someone else may
// have written, or put in a folder others may write to, is not loaded. A system
// account may keep what a link leads to, or the folder (ClamAV's databases are its
// updater's).
bool TrustedBase(const std::string& path, BasePlan* plan) {
  const kx::Distrust distrust = kx::DistrustOf(path, true);
  const std::string folder = kx::DirName(path);
  struct stat folder_info {};
  const kx::Distrust folder_distrust =
      stat(folder.c_str(), &folder_info) == 0 && (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0
          ? kx::Distrust::OpenToOthers
          : kx::Distrust::None;
  if (distrust == kx::Distrust::None && folder_distrust == kx::Distrust::None) return true;
  plan->problems.push_back(distrust != kx::Distrust::None ? kx::RefusalText(path, distrust)
                                                          : path + ": " + kx::RefusalText(folder, folder_distrust));
  return false;
}

// The version of a signed vendor container, or -1 when its header cannot be read.
long ContainerVersion(const std::string& path) {
  cl_cvd* head = cl_cvdhead(path.c_str());
  if (head == nullptr) return -1;
  const long version = head->version;
  cl_cvdfree(head);
  return version;
}

// The bases of a directory, each planned on its own: one that is no regular file is
// named and passed over, and one that the engine refuses costs only itself. They
// come in the order in which the engine loads a directory: lists of signatures to
// ignore first (they act on what is loaded after them), then the newer of
// daily.cld and daily.cvd, local.gdb, daily.cfg, the certificate rules (.crb) that
// catalogues need, and then the rest, by name.
void AddDirectory(const std::string& dir, BasePlan* plan, std::set<std::pair<dev_t, ino_t>>* seen) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) {
    plan->problems.push_back(dir + ": cannot be read");
    return;
  }
  std::vector<std::pair<int, std::string>> entries;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !IsEngineBaseExtension(Extension(name))) continue;
    const std::string extension = Lower(Extension(name));
    int rank = 6;
    if (extension == "ign" || extension == "ign2") {
      rank = 0;
    } else if (name == "daily.cld" || name == "daily.cvd") {
      rank = 1;
    } else if (name == "local.gdb") {
      rank = 2;
    } else if (name == "daily.cfg") {
      rank = 3;
    } else if (extension == "crb") {
      rank = 4;
    }
    entries.emplace_back(rank, name);
  }
  closedir(stream);
  std::sort(entries.begin(), entries.end());
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const auto has = [&entries](const char* name) {
    return std::any_of(entries.begin(), entries.end(), [name](const auto& entry) { return entry.second == name; });
  };
  std::string older_daily;
  if (has("daily.cld") && has("daily.cvd")) {
    // Both forms of the daily database: only the newer is loaded (the incremental
    // one when they are alike), as the engine itself does.
    const long cld = ContainerVersion(prefix + "daily.cld");
    const long cvd = ContainerVersion(prefix + "daily.cvd");
    if (cld >= 0 && cvd >= 0) older_daily = cld >= cvd ? "daily.cvd" : "daily.cld";
  }
  for (const auto& entry : entries) {
    if (entry.second == older_daily) continue;
    const std::string path = prefix + entry.second;
    if (UsableFile(path, plan, seen) && TrustedBase(path, plan)) plan->bases.push_back({path, std::string()});
  }
  if (entries.empty()) plan->problems.push_back(dir + ": holds no virus base");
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
        if (!TrustedBase(path, &plan)) continue;
        if (S_ISDIR(info.st_mode)) {
          if (seen.insert({info.st_dev, info.st_ino}).second) AddDirectory(path, &plan, &seen);
          continue;
        }
        const std::string name = kx::BaseName(path);
        const std::string load_name = EngineBaseName(name);
        if (load_name.empty()) {
          // Other files beside the bases (notes, the updater's state) are no concern.
          if (Lower(Extension(name)) == "vdb")
            plan.problems.push_back(path + ": unknown kind of signatures (name it like eicar.ndb.vdb)");
          continue;
        }
        if (UsableFile(path, &plan, &seen)) plan.bases.push_back({path, load_name == name ? std::string() : load_name});
      }
    }
    globfree(&found);
  }
  return plan;
}

}  // namespace kx::engine
