/*
 * Rules on path text. These cover the directory and last parts of a path, the extension, a
 * printable form of raw name bytes, and joining a name onto a directory. ReportedPath anchors
 * relative names at WinDir through JoinPath.
 */
#include "FileNames.h"

#include <glib.h>

#include "SystemPaths.h"

namespace kx {

std::string DirName(const std::string& path) {
  // GLib returns a new string, which is copied and then freed.
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string result = dir;
  g_free(dir);
  return result;
}

std::string BaseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // A trailing slash gives an empty name: "a/b/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileExtension(std::string_view path) {
  const std::string_view::size_type dot = path.rfind('.');
  // Only a dot at position 0 is excluded: ".bashrc" gives "", but "/home/.bashrc" gives "bashrc".
  if (dot == std::string_view::npos || dot == 0) return std::string();
  const std::string_view extension = path.substr(dot + 1);
  // The last dot is in a directory name: "a.d/file" gives "".
  if (extension.find('/') != std::string_view::npos) return std::string();
  return std::string(extension);
}

std::string DisplayName(std::string_view name) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  const char* at = name.data();
  const char* const end = at + name.size();
  while (at < end) {
    const unsigned char byte = static_cast<unsigned char>(*at);
    // The result is -1 for an invalid sequence and -2 for one cut off at `end`. C1 controls
    // (U+0080 to U+009F) are valid UTF-8 but are escaped too.
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (byte >= 0x20 && byte != 0x7f && c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
        !(c >= 0x80 && c < 0xa0)) {
      // Validation has shown the whole sequence lies before `end`.
      const char* next = g_utf8_next_char(at);
      shown.append(at, next);
      at = next;
      continue;
    }
    // Only one byte is escaped before retrying, so bad sequences come out byte by byte: a newline
    // gives "\x0a", a lone 0xff byte gives "\xff".
    shown += "\\x";
    shown += digits[byte >> 4];
    shown += digits[byte & 0xf];
    ++at;
  }
  return shown;
}

std::string ReportedPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // "a/b" becomes "/win/a/b": WinDir ends with a slash, so none is added.
  return JoinPath(WinDir, name);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // An empty `dir` gives "/" followed by `name`.
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace kx
