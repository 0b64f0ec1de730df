// The loading of the virus bases on base files of any content: the first byte picks
// the kind (the extension the file is named with), the rest is the file. Beside it
// lies a good base that finds the object scanned after the loading. Neither the
// loading nor the scan may crash or hang, and a base that the engine refuses must
// leave nothing of itself behind: the engine then finds what the good base finds,
// and with as many signatures.
#include <clamav.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bases.h"
#include "ScanEngine.h"

namespace {

using kx::engine::BasePlan;
using kx::engine::EngineSettings;
using kx::engine::ScanEngine;
using kx::engine::ScanNode;

const char* const kKinds[] = {"hdb", "hsb", "ndb", "ldb", "cdb", "fp", "sfp", "ign2", "cud", "cvd", "cld", "ndu", "ldu", "hdu"};
constexpr std::size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// The object scanned after the loading; it holds the text of the logical signature
// in the seeds, whose half-loaded form crashed the scan.
const std::string kObject = "korvex fuzzing object: KERNEL32.DLL ExitProcess USER32.DLL MessageBoxA\n";
const char* const kGoodName = "Korvex.Fuzz.Good";

void Silent(enum cl_msg, const char*, const char*, void*) {}

void WriteFile(const std::string& path, const std::string& contents) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), file) != contents.size()) std::abort();
  std::fclose(file);
}

struct Place {
  std::string bases;      // the good base and the fuzzed one
  std::string work;       // the engine's temporary files
  std::string fuzzed;     // the fuzzed base's path without its extension
  unsigned good_signatures = 0;
};

const Place& Setup() {
  static const Place place = [] {
    Place made;
    char pattern[] = "/tmp/kx-fuzz-bases.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    made.bases = std::string(pattern) + "/bases";
    made.work = std::string(pattern) + "/work";
    made.fuzzed = made.bases + "/fuzzed";
    if (mkdir(made.bases.c_str(), 0700) != 0 || mkdir(made.work.c_str(), 0700) != 0) std::abort();
    if (cl_init(CL_INIT_DEFAULT) != CL_SUCCESS) std::abort();
    unsigned char digest[16];
    unsigned int length = sizeof digest;
    if (cl_hash_data("md5", kObject.data(), kObject.size(), digest, &length) == nullptr) std::abort();
    std::string hex;
    for (unsigned char byte : digest) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    WriteFile(made.bases + "/good.hdb", hex + ":" + std::to_string(kObject.size()) + ":" + kGoodName + "\n");
    made.good_signatures = 1;
    return made;
  }();
  return place;
}

}  // namespace

// libclamav (the system's) leaks the digest state of a container member it stopped
// reading when it refuses the container; the leak is seen only in libcrypto (the
// libraries keep no frame pointers), which our code does not use itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:libclamav.so\nleak:libcrypto.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Place& place = Setup();
  const std::string kind = kKinds[data[0] % kKindCount];
  const std::string path = place.fuzzed + "." + kind;
  WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  EngineSettings settings;
  settings.max_extract_bytes = 1 << 20;
  settings.scan_budget_bytes = 4 << 20;
  int found = 0;
  {
    ScanEngine engine;
    std::string error;
    if (!engine.Init(settings, place.work, &error)) std::abort();
    cl_set_clcb_msg(Silent);
    const BasePlan plan = kx::engine::PlanBases({place.bases + "/*"});
    std::vector<std::string> problems = plan.problems;
    const unsigned signatures = engine.LoadBases(plan, &problems);
    bool refused = false;
    for (const std::string& problem : problems) {
      // Only the fuzzed base may be refused, and it is named.
      if (problem.compare(0, path.size() + 1, path + ":") != 0) std::abort();
      refused = true;
    }
    if (engine.Compile(&error)) {
      ScanEngine::Request request;
      request.data = kObject.data();
      request.size = kObject.size();
      request.path = "object";
      ScanNode root;
      root.path = root.name = "object";
      engine.Scan(request, &root);
      for (const auto& finding : root.findings)
        if (finding.name == kGoodName) ++found;
      if (refused && (signatures != place.good_signatures || found != 1)) std::abort();
    } else if (refused) {
      // The good base alone always compiles.
      std::abort();
    }
  }
  unlink(path.c_str());
  return 0;
}
