// A file handed to the engine as memory: a read-only shared mapping of (the first
// bytes of) an open file. The engine then reads exactly as far as the mapping goes,
// which is how the beginning of a file over the size limit is scanned, and it reads
// the file where it lies: a file the engine reads itself is first copied whole into
// memory of its own (for the callback that names each layer), so every scanning
// thread would hold a copy of the whole of its object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace kx::engine {

// The pages of a mapping that the engine has read stay in the process (and count in
// its memory) until they are unmapped; while it runs, this releases them every few
// milliseconds, so that a mapping holds little more than what was read since. Read
// again, a page comes back from the system's cache of the file.
class MappingTrimmer {
 public:
  static constexpr std::chrono::milliseconds kPeriod{20};

  MappingTrimmer() = default;
  ~MappingTrimmer() { Stop(); }
  MappingTrimmer(const MappingTrimmer&) = delete;
  MappingTrimmer& operator=(const MappingTrimmer&) = delete;

  void Start();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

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
