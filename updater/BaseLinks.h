// What the updater fetched, made visible to the scanner: every database in the
// updater's own directory is named in the bases directory as "<name>.vdb", a
// symbolic link replaced in one rename, so the scanner sees the old base or the
// new one, never a part of either.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kx::updater {

// Makes "bases_dir/<name>.vdb" lead to "update_dir/<name>" for every name of
// `names` that is a file in update_dir and, with `remove_others`, removes the links
// of bases_dir that lead into update_dir under any other name. A regular file in the
// way is left as it is. Gives one message per problem.
std::vector<std::string> PublishBases(const std::string& update_dir, const std::string& bases_dir,
                                      const std::set<std::string>& names, bool remove_others);

// Removes what a run that was cut short left behind: its temporary directories in
// update_dir and its half-made links in bases_dir. Only one run at a time may call
// this (the caller holds the update lock).
void RemoveLeftovers(const std::string& update_dir, const std::string& bases_dir);

// Removes a directory and everything in it, not following links.
void RemoveTree(const std::string& path);

// The prefix of the updater's temporary directories in update_dir.
inline constexpr const char* kTempDirPrefix = "tmp.";

}  // namespace kx::updater
