// The result index: the canonical paths of the top-level result rows, used to
// merge repeated reports about one object. Plain C++.
#pragma once

#include <set>
#include <string>

struct ResultIter {
  explicit ResultIter(std::string name) : name(std::move(name)) {}
  std::string name;  // canonical path (RealPath) of a top-level row's name
};

struct ltResultIter {
  bool operator()(const ResultIter& a, const ResultIter& b) const { return a.name < b.name; }
};

using ResultIndex = std::set<ResultIter, ltResultIter>;
