// A file handed to the engine as memory: a read-only shared mapping of the first
// bytes of an open file. The engine then reads exactly as far as the mapping goes,
// which is how the beginning of a file over the size limit is scanned.
#pragma once

#include <cstddef>

namespace kx::engine {

// A file that shrinks while it is mapped makes every access to its lost pages
// fault (SIGBUS). Those pages read as zeros instead, and Truncated() says so
// afterwards: what was scanned then is not the file.
class MappedFile {
 public:
  // Maps the first `length` bytes of `fd`; data() is null when that fails.
  MappedFile(int fd, std::size_t length);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return static_cast<const char*>(start_); }
  std::size_t size() const { return length_; }
  bool Truncated() const;

 private:
  void* start_ = nullptr;
  std::size_t length_ = 0;
  int slot_ = -1;
};

}  // namespace kx::engine
