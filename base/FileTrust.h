// Whether a file or directory may steer what this user's programs do (settings,
// signature bases, the folders they live in), in the manner of ssh's StrictModes:
// it must be this user's or root's, and writable by nobody else. Plain C++.
#pragma once

#include <string>

namespace kx {

enum class Distrust {
  None,          // nothing against it (or it does not exist)
  OtherOwner,    // it, or what it leads to, belongs to another user
  OpenToOthers,  // it, or what it leads to, may be written by group or others
};

// The entry itself (a symbolic link is not followed) and, for a link, what it
// leads to. With `any_owner_behind_link`, what a link leads to may belong to any
// user (a system database kept by its updater's account) but must still be
// writable by nobody but its owner.
Distrust DistrustOf(const std::string& path, bool any_owner_behind_link = false);

// "belongs to another user", "is writable by group or others"; empty for None.
std::string DistrustText(Distrust reason);

// "PATH is not used: it REASON"; empty for None.
std::string RefusalText(const std::string& path, Distrust reason);

}  // namespace kx
