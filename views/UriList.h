// What a file manager drops: a "text/uri-list" (one URI a line, CR LF or LF,
// "#" comments), read into local paths. Plain C++.
#pragma once

#include <string>
#include <string_view>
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
