// Writing whole buffers to file descriptors. Plain C++.
#pragma once

#include <string_view>

namespace kx {

// Writes all of `data`, resuming after interrupted and short writes; false (errno
// set) when the descriptor takes no more.
bool WriteAll(int fd, std::string_view data);

}  // namespace kx
