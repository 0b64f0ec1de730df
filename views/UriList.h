// What a file manager drops: a "text/uri-list" (one URI a line, CR LF or LF,
// "#" comments), read into local paths. Plain C++.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct DroppedUris {
  // The local files and folders, byte for byte as their names are (a name that is
  // not UTF-8 stays so), without a trailing "/", in the order dropped, each once.
  std::vector<std::string> paths;
  // The URIs that name nothing on this machine (another host, another scheme, a
  // name that cannot be a file's), as they were dropped.
  std::vector<std::string> refused;
};

// `host_name` is this machine's name: "file://HOST/..." with it is local, as with
// an empty host or "localhost".
DroppedUris ReadUriList(std::string_view text, std::string_view host_name);

// The same reading in pieces: a drop of a hundred thousand files is read between
// the window's other work. The text is the reader's own copy.
class UriListReader {
 public:
  UriListReader(std::string text, std::string host_name);
  UriListReader(UriListReader&&) = delete;
  // Reads lines until `deadline`; true once the whole list is read.
  bool ReadUntil(std::chrono::steady_clock::time_point deadline);
  DroppedUris& Read() { return dropped_; }

 private:
  struct PathHash {
    const std::vector<std::string>* paths;
    std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>()((*paths)[i]); }
  };
  struct SamePath {
    const std::vector<std::string>* paths;
    bool operator()(std::size_t a, std::size_t b) const { return (*paths)[a] == (*paths)[b]; }
  };

  std::string text_;
  std::string host_name_;
  std::size_t next_line_ = 0;
  DroppedUris dropped_;
  // Each path once without a search per path, and without a second copy of each
  // name: the set holds positions in the list of paths and looks at the names there.
  std::unordered_set<std::size_t, PathHash, SamePath> seen_;
};
