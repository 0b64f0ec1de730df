// The benchmarks write their fixtures into the product's fixed paths (/win,
// /opt/korvex), because that is where the program looks for them. On a machine where
// the program is in use those paths are the user's own, so a benchmark runs only
// inside tests/sandbox/kx-sandbox and otherwise says so and stops.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kxbench {

// True when "/" is the sandbox's copy-on-write overlay (kx-sandbox names its mount
// "kx-sandbox"): then every write outside the directories it binds in stays in the
// sandbox, and the fixed paths are its fresh directories. An environment variable
// alone would not do: it can be inherited by, or set for, a program outside.
inline bool InSandbox() {
  std::ifstream mounts("/proc/self/mountinfo");
  bool sandboxed = false;
  // Later lines are mounted over earlier ones, so the last mount on "/" is the one seen.
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point != "/") continue;
    const auto separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    std::string type, source;
    tail >> type >> source;
    sandboxed = type == "overlay" && source == "kx-sandbox";
  }
  return sandboxed;
}

// Stops the benchmark with one line on standard error unless it runs in the sandbox.
// Returns the exit status to end with, or -1 to carry on.
inline int RefuseOutsideSandbox(const char* name) {
  if (InSandbox()) return -1;
  std::fprintf(stderr,
               "%s: not run: it writes into the program's fixed paths (/win, /opt/korvex), so it runs only "
               "in the sandbox; from build/: xvfb-run -a ../tests/sandbox/kx-sandbox --data test-data -- bench/%s ...\n",
               name, name);
  return 2;
}

}  // namespace kxbench
