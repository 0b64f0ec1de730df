// Writing whole buffers to file descriptors, and reading a small file whole. Plain C++.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Writes all of `data`, resuming after interrupted and short writes; false (errno
// set) when the descriptor takes no more.
bool WriteAll(int fd, std::string_view data);

// Reads a file a program starts from (the scanner's settings and target list, the
// updater's lists) whole: only a regular file of at most `max_bytes`, so that a
// device, a pipe without a writer or a huge file can neither hold the run up nor
// fill the memory. Otherwise false with `*problem` saying why, in words for the user.
bool ReadStartUpFile(const std::string& path, std::size_t max_bytes, std::string* contents, std::string* problem);

}  // namespace kx
