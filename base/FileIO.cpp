/*
 * Writes a buffer to a descriptor in full, and reads a small regular file whole after checking its
 * type and size. WriteAll retries until every byte is out. ReadStartUpFile opens without blocking
 * and checks the file with fstat before reading anything. It then reads in 64 KiB chunks until end
 * of file or until the text passes `max_bytes`. On every failure it returns false with `*problem`
 * set and `*contents` empty.
 */
#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kx {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    // A signal before any byte is written is retried. A write of zero bytes counts as failure, so
    // a descriptor that takes nothing cannot loop forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReadStartUpFile(const std::string& path, std::size_t max_bytes, std::string* contents, std::string* problem) {
  // Opening a pipe for reading waits for a writer, unless it is not to wait.
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool read_whole = false;
  if (fstat(fd, &info) != 0) {
    *problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    *problem = "it is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    *problem = "it is not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    *problem = "it is larger than " + std::to_string(max_bytes >> 10) + " KiB";
  } else {
    // It may grow while being read: reading stops one chunk past the limit.
    contents->clear();
    // The size fstat gave is only a hint here; the loop below decides how much is kept.
    contents->reserve(static_cast<std::size_t>(info.st_size));
    read_whole = true;
    char chunk[1 << 16];
    // Reading goes on only while the text is within the limit, so at most one chunk passes it.
    // With a limit of 102400 and a file that grows, two chunks give 131072 bytes and the loop
    // ends.
    while (contents->size() <= max_bytes) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *problem = std::strerror(errno);
        read_whole = false;
      }
      // Zero is end of file; a negative count has already set the problem.
      if (got <= 0) break;
      contents->append(chunk, static_cast<std::size_t>(got));
    }
    // The KiB figure rounds down: a 1500-byte limit reads "1 KiB".
    if (read_whole && contents->size() > max_bytes) {
      *problem = "it is larger than " + std::to_string(max_bytes >> 10) + " KiB";
      read_whole = false;
    }
  }
  close(fd);
  // A caller never sees part of a file.
  if (!read_whole) contents->clear();
  return read_whole;
}

}  // namespace kx
