// Text for the program's standard output and standard error, written by a thread
// of its own. A terminal that is paused, or a pipe that nobody reads (`| less` left
// waiting), blocks a write; the main loop only queues, so the window never waits on
// it. Plain C++.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class EchoWriter {
 public:
  // What is queued and not yet written is held up to this many bytes; text beyond
  // it is dropped while the descriptor takes nothing.
  static constexpr std::size_t kDefaultBacklog = 1024 * 1024;

  // Made with new and never destroyed: its thread may be blocked in a write that
  // never returns, up to the end of the process.
  explicit EchoWriter(int fd, std::size_t backlog = kDefaultBacklog);
  ~EchoWriter() = delete;
  EchoWriter(const EchoWriter&) = delete;
  EchoWriter& operator=(const EchoWriter&) = delete;

  // Queues text and returns at once. While the backlog is full the text is dropped
  // and its lines counted; the next text that fits is preceded by a line that says
  // how many were dropped. Text that arrives while nothing is queued is taken
  // whatever its size, so one long line is never lost to the limit.
  void Write(std::string_view text);
  // Waits at most `timeout` until everything queued has been written (or the
  // descriptor refused it); true when nothing is left.
  bool Flush(std::chrono::milliseconds timeout);
  // Lines dropped so far.
  std::uint64_t DroppedLines() const;

 private:
  void Work();
  // Both with the mutex held.
  void QueueDropNote();
  void StartThread();

  const int fd_;
  const std::size_t backlog_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::string queue_;
  bool writing_ = false;
  bool thread_started_ = false;
  std::uint64_t dropped_lines_ = 0;
  std::uint64_t unreported_lines_ = 0;
};

// The writers of the program's standard output and standard error. They live until
// the process ends: a writer may still be blocked in a write when it exits.
EchoWriter& StandardOutputEcho();
EchoWriter& StandardErrorEcho();
