// The update lists (".kvl"): plain text, one entry a line, "#" starts a comment.
//   mirror URL     a database mirror in ClamAV's layout (main, daily, bytecode)
//   url URL        one signature database file (http://, https:// or file://)
//   database NAME  a database to fetch from the mirrors (default: main, daily, bytecode)
//   dns SERVER     ask this DNS name for the mirrors' versions (off unless given)
// Plain C++; the program reads the user's list and the user's own list into one set.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace kx::updater {

struct UpdateSources {
  std::vector<std::string> mirrors;
  std::vector<std::string> urls;
  std::vector<std::string> databases;  // as listed; DatabasesToFetch() gives the default
  std::string dns_server;              // empty: no DNS query
  // One message per line that is not understood (the line is left out).
  std::vector<std::string> problems;

  bool HasSource() const { return !mirrors.empty() || !urls.empty(); }
  std::vector<std::string> DatabasesToFetch() const;
};

// Adds the entries of one list; `origin` names the list in the problems.
void ReadUpdateList(std::istream& in, const std::string& origin, UpdateSources* sources);

// The file name a `url` entry is stored under (the text after its last "/").
std::string UrlFileName(const std::string& url);

}  // namespace kx::updater
