#include "UriList.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded to their bytes; false for a broken escape, a NUL byte,
// which no file name holds, or an escaped "/", which would join two names into a
// path the sender did not name (GLib refuses it too).
bool DecodePercent(std::string_view text, std::string* decoded) {
  decoded->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      if (c == '/') return false;
      i += 2;
    }
    if (c == '\0') return false;
    decoded->push_back(c);
  }
  return true;
}

// The local path a "file:" URI names; empty when it names none here.
std::string LocalPath(std::string_view uri, std::string_view host_name) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size() || !EqualsIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) return "";
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return "";
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !EqualsIgnoringCase(host, "localhost") && !EqualsIgnoringCase(host, host_name)) return "";
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return "";
  std::string path;
  if (!DecodePercent(rest, &path)) return "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

DroppedUris ReadUriList(std::string_view text, std::string_view host_name) {
  DroppedUris dropped;
  // A drop of a hundred thousand files must not be searched once per file.
  std::unordered_set<std::string> seen;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Some senders end the list with a NUL byte.
    while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const std::string path = LocalPath(line, host_name);
    if (path.empty()) {
      dropped.refused.emplace_back(line);
    } else if (seen.insert(path).second) {
      dropped.paths.push_back(path);
    }
  }
  return dropped;
}
