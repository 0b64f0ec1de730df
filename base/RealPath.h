// Canonical form of a path, the only form in which paths are compared.
// Plain C++: the scanner output classifier and the tests use it without a display.
#pragma once

#include <string>

// The absolute path with every symbolic link, "." and ".." resolved. A path whose
// last components do not exist (a deleted file, a file in a deleted directory) is
// resolved as far as it exists and the missing components follow as written, with
// "." and ".." applied to the text. So a file that is removed after a report keeps
// the canonical form it had when it was reported. A relative path is resolved
// against the working directory; the empty path gives the empty string.
std::string RealPath(std::string path);
