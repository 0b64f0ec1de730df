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

UriListReader::UriListReader(std::string text, std::string host_name)
    : text_(std::move(text)),
      host_name_(std::move(host_name)),
      seen_(static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1, PathHash{&dropped_.paths},
            SamePath{&dropped_.paths}) {}

bool UriListReader::ReadUntil(std::chrono::steady_clock::time_point deadline) {
  int since_clock = 0;
  while (next_line_ < text_.size()) {
    if (++since_clock == 512) {
      since_clock = 0;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    const std::string_view rest = std::string_view(text_).substr(next_line_);
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    next_line_ = end == std::string_view::npos ? text_.size() : next_line_ + end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Some senders end the list with a NUL byte.
    while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string path = LocalPath(line, host_name_);
    if (path.empty()) {
      dropped_.refused.emplace_back(line);
      continue;
    }
    // Listed first so that the set can look at it; taken back when it was there already.
    dropped_.paths.push_back(std::move(path));
    if (!seen_.insert(dropped_.paths.size() - 1).second) dropped_.paths.pop_back();
  }
  return true;
}

DroppedUris ReadUriList(std::string_view text, std::string_view host_name) {
  UriListReader reader{std::string(text), std::string(host_name)};
  reader.ReadUntil(std::chrono::steady_clock::time_point::max());
  return std::move(reader.Read());
}
