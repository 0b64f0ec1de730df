// Small rules on path text, shared by every area. Plain C++ and GLib.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// The directory part of `path` as GLib gives it: "." when there is no slash, "/"
// for a path directly under the root.
std::string DirName(const std::string& path);
// The text after the last slash (the whole path when it has none).
std::string BaseName(const std::string& path);
// The text after the last dot of `path`, case kept; empty when there is no dot,
// when the dot is the path's first character, or when a slash follows the dot.
std::string FileExtension(std::string_view path);
// A file name as a person can read it on one line: valid UTF-8 stays as it is;
// control characters and bytes that are not UTF-8 are shown as "\xHH".
std::string DisplayName(std::string_view name);
// The absolute path of a name the scanner reported: relative names are relative to
// /win/, the program's working directory.
std::string ReportedPath(const std::string& name);
// `dir` and `name` joined by one slash (none added when `dir` ends with one).
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kx
