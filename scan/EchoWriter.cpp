#include "EchoWriter.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "FileIO.h"

namespace {

std::uint64_t LinesIn(std::string_view text) {
  const auto newlines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return newlines > 0 ? newlines : 1;
}

}  // namespace

EchoWriter::EchoWriter(int fd, std::size_t backlog) : fd_(fd), backlog_(backlog) {}

void EchoWriter::Write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_.empty() && queue_.size() + text.size() > backlog_) {
    const std::uint64_t lines = LinesIn(text);
    dropped_lines_ += lines;
    unreported_lines_ += lines;
    return;
  }
  QueueDropNote();
  queue_.append(text);
  StartThread();
  wake_.notify_one();
}

bool EchoWriter::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  QueueDropNote();
  if (!queue_.empty()) {
    StartThread();
    wake_.notify_one();
  }
  if (!thread_started_) return queue_.empty();
  return written_.wait_for(lock, timeout, [this] { return queue_.empty() && !writing_; });
}

void EchoWriter::QueueDropNote() {
  if (unreported_lines_ == 0) return;
  // Whoever reads the output later learns where it has a gap, and how large.
  queue_ += "KorvexGUI_Unix: " + std::to_string(unreported_lines_) +
            " lines of output were dropped here: nothing was reading them\n";
  unreported_lines_ = 0;
}

void EchoWriter::StartThread() {
  if (thread_started_) return;
  try {
    // Detached: at exit it may still be blocked in a write that never returns.
    std::thread(&EchoWriter::Work, this).detach();
    thread_started_ = true;
  } catch (const std::system_error&) {
    // No thread now: the text waits in the backlog, and the next write tries again.
  }
}

std::uint64_t EchoWriter::DroppedLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_lines_;
}

void EchoWriter::Work() {
  std::string batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty(); });
    batch.clear();
    batch.swap(queue_);
    writing_ = true;
    lock.unlock();
    // A descriptor that refuses the text (closed, or a reader gone) loses it: there
    // is nobody to tell.
    kx::WriteAll(fd_, batch);
    // One long line passed through must not keep its memory for good.
    if (batch.capacity() > backlog_) std::string().swap(batch);
    lock.lock();
    writing_ = false;
    written_.notify_all();
  }
}

EchoWriter& StandardOutputEcho() {
  static EchoWriter* const echo = new EchoWriter(STDOUT_FILENO);
  return *echo;
}

EchoWriter& StandardErrorEcho() {
  static EchoWriter* const echo = new EchoWriter(STDERR_FILENO);
  return *echo;
}
