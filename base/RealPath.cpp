/*
 * Canonicalises a path, also when its last components no longer exist. Resolve wraps realpath.
 * When realpath fails, RealPath splits the path into components and tries ever shorter prefixes
 * until one resolves, falling back to "/" or "." at worst. It then appends the remaining
 * components as text, applying "." and "..".
 */
#include "RealPath.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

bool Resolve(const std::string& path, std::string& resolved) {
  char buffer[PATH_MAX + 1];
  buffer[0] = '\0';
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  resolved = buffer;
  return true;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    const std::string::size_type slash = path.find('/', start);
    const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
    // Empty components are skipped: "/a//b/" gives {"a", "b"}.
    if (end > start) components.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

void DropLastComponent(std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // "/a/b" becomes "/a", and "/a" becomes "/" because a slash at 0 keeps one character.
  path.erase(slash == 0 || slash == std::string::npos ? 1 : slash);
}

}  // namespace

std::string RealPath(std::string path) {
  if (path.empty()) return std::string();
  std::string resolved;
  if (Resolve(path, resolved)) return resolved;

  // Some C libraries leave nothing behind when realpath fails, and glibc keeps only
  // the first missing component; find the longest prefix that exists ourselves.
  const bool absolute = path[0] == '/';
  const std::vector<std::string> components = Components(path);
  std::size_t existing = components.size();
  for (;;) {
    if (existing == 0) {
      // When no prefix resolves, a relative path is built on the working directory.
      if (!Resolve(absolute ? "/" : ".", resolved)) return std::string();
      break;
    }
    // The decrement comes first because the whole path has already failed. For "/a/gone/../b"
    // where only /a exists, "/a/gone/.." and "/a/gone" fail, then "/a" resolves with two
    // components still unused.
    --existing;
    std::string prefix = absolute ? "/" : "";
    for (std::size_t i = 0; i < existing; ++i) {
      if (i > 0) prefix += '/';
      prefix += components[i];
    }
    if (existing > 0 && Resolve(prefix, resolved)) break;
  }
  for (std::size_t i = existing; i < components.size(); ++i) {
    const std::string& component = components[i];
    if (component == ".") continue;
    if (component == "..") {
      // The base is already resolved, so ".." only drops text: "/a" plus "gone", "..", "b" gives
      // "/a/b".
      DropLastComponent(resolved);
      continue;
    }
    // This avoids a double slash after a base of "/".
    if (resolved.back() != '/') resolved += '/';
    resolved += component;
  }
  return resolved;
}
