// The reading of a dropped text/uri-list on arbitrary bytes: it must neither crash
// nor hang, and every path it gives must be one a file can have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DroppedUris dropped = ReadUriList(text, "myhost");
  std::set<std::string> seen;
  for (const std::string& path : dropped.paths) {
    // Absolute, no NUL byte, no trailing slash but the root's, each once.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) std::abort();
    if (path.size() > 1 && path.back() == '/') std::abort();
    if (!seen.insert(path).second) std::abort();
    // A path never holds more bytes than the text it came from.
    if (path.size() > size) std::abort();
  }
  for (const std::string& uri : dropped.refused)
    if (uri.empty() || uri.find('\n') != std::string::npos || text.find(uri) == std::string::npos) std::abort();
  return 0;
}
