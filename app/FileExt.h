// The extension rule that picks a file's icon. Plain C++.
#pragma once

#include <string>

// The text after the last dot of `path`, case kept; empty when there is no dot,
// the dot is the first character, or the dot lies in a directory component.
std::string GetFileExt(const char* path);
