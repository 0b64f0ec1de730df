// What tells one file from another that later takes its name, or its inode: the
// device and inode, the birth time (the change time on a file system that keeps
// no birth time), the size and the modification time. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

struct FileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  // true: `born` is the birth time; false: the file system keeps none, and it is
  // the change time.
  bool birth = true;
  std::int64_t born_sec = 0;
  std::uint32_t born_nsec = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;

  bool operator==(const FileStamp& other) const;
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of an open file; none when its status cannot be read.
std::optional<FileStamp> StampOfDescriptor(int fd);
// The stamp of `name` in the directory `dir_fd`; a final symbolic link is followed
// only with `follow`.
std::optional<FileStamp> StampAt(int dir_fd, const std::string& name, bool follow);

// The stamp as one line of text: "DEV INO b|cSEC.NSEC SIZE SEC.NSEC", and back.
std::string StampText(const FileStamp& stamp);
std::optional<FileStamp> ParseStampText(std::string_view text);

}  // namespace kx
