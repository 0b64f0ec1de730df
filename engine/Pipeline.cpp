#include "Pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "FileIO.h"
#include "FileNames.h"
#include "OutputLine.h"
#include "WorkFiles.h"

namespace kx::engine {

void Pipeline::Flush() {
  if (pending_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  ++submitters_waiting_;
  space_.wait(lock, [this] { return stop_ || next_sequence_ - next_to_write_ < kWindow; });
  --submitters_waiting_;
  if (stop_) {
    pending_.clear();
    return;
  }
  bool queued = false;
  for (Job& job : pending_) {
    job.sequence = next_sequence_++;
    if (!job.scan) {
      Outcome outcome;
      outcome.text = std::move(job.text);
      outcome.error = job.error;
      outcome.reported = true;
      CompleteLocked(job.sequence, std::move(outcome));
    } else {
      queue_.push_back(std::move(job));
      queued = true;
    }
  }
  pending_.clear();
  if (queued && idle_workers_ > 0) work_.notify_all();
}

void Pipeline::Finish() {
  Flush();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void Pipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    stopped_ = true;
  }
  work_.notify_all();
  space_.notify_all();
}

void Pipeline::Work() {
  std::vector<Job> jobs;
  std::vector<Outcome> outcomes;
  for (;;) {
    jobs.clear();
    outcomes.clear();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_workers_;
      work_.wait(lock, [this] { return stop_ || closed_ || !queue_.empty(); });
      --idle_workers_;
      if (stop_ || queue_.empty()) return;
      // Leave work for the other threads when there is little of it.
      const std::size_t take = std::clamp<std::size_t>(queue_.size() / workers_, 1, kTakeBatch);
      for (std::size_t i = 0; i < take; ++i) {
        jobs.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    for (const Job& job : jobs) {
      outcomes.push_back(Process(job));
      // A stop finishes the object at hand, not the rest of the batch.
      if (stopped_) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < outcomes.size(); ++i) CompleteLocked(jobs[i].sequence, std::move(outcomes[i]));
  }
}

Outcome Pipeline::Process(const Job& job) const {
  Outcome outcome;
  auto add = [&](Phrase phrase, const std::string& rest) {
    outcome.text += ObjectLine(0, job.path, phrase, rest);
    outcome.text += '\n';
    outcome.reported = true;
  };
  const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (job.follow_link ? 0 : O_NOFOLLOW);
  const int fd = open(job.path.c_str(), flags);
  if (fd < 0) {
    add(Phrase::CannotOpen, std::strerror(errno));
    outcome.error = true;
    return outcome;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    add(Phrase::CannotStat, std::strerror(errno));
    outcome.error = true;
    close(fd);
    return outcome;
  }
  if (!S_ISREG(info.st_mode)) {
    // A pipe, socket or device: reading it could block or never end.
    if (job.named) add(Phrase::Skipped, "");
    close(fd);
    return outcome;
  }
  ScanNode root;
  root.path = job.path;
  root.name = kx::BaseName(job.path);
  bool skipped = false;
  if (static_cast<std::uint64_t>(info.st_size) <= kMemoryScanLimit) {
    // Files that only claim to be empty (as some of the kernel's do) are read too.
    // Left uninitialised: only the pages that files are read into are ever touched.
    thread_local const std::unique_ptr<char[]> buffer(new char[kMemoryScanLimit + 1]);
    constexpr std::size_t capacity = kMemoryScanLimit + 1;
    std::size_t size = 0;
    bool failed = false;
    while (size < capacity) {
      const ssize_t got = read(fd, buffer.get() + size, capacity - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
    }
    if (failed) {
      root.has_error = true;
      root.error = Phrase::ReadError;
    } else if (size > kMemoryScanLimit) {
      // It grew while being read.
      if (lseek(fd, 0, SEEK_SET) == 0) {
        engine_.Scan(fd, job.path, &root, job.skip_plain_data, &skipped);
      } else {
        root.has_error = true;
        root.error = Phrase::ReadError;
      }
    } else if (size > 0) {
      engine_.ScanMemory(buffer.get(), size, job.path, &root, job.skip_plain_data, &skipped);
    } else {
      skipped = job.skip_plain_data;
    }
  } else {
    engine_.Scan(fd, job.path, &root, job.skip_plain_data, &skipped);
  }
  close(fd);
  if (skipped) return outcome;

  for (const std::string& line : ReportLines(root, settings_)) {
    outcome.text += line;
    outcome.text += '\n';
  }
  outcome.reported = true;
  outcome.error = root.has_error;
  outcome.infected = HasFindings(root);
  if (outcome.infected) {
    const Disposal disposal = DecideDisposal(root, settings_, cure_);
    if (disposal.incurable) add(Phrase::Incurable, "");
    if (disposal.remove) {
      int error = 0;
      if (RemoveScannedFile(job.path, info, &error)) {
        add(Phrase::Deleted, "");
      } else {
        add(Phrase::WriteError, "");
        outcome.error = true;
      }
    }
  }
  return outcome;
}

void Pipeline::CompleteLocked(std::uint64_t sequence, Outcome outcome) {
  if (outcome.reported) ++objects_;
  if (outcome.infected) ++infected_;
  if (outcome.error) ++errors_;
  done_.emplace(sequence, std::move(outcome));
  std::string text;
  for (auto next = done_.find(next_to_write_); next != done_.end(); next = done_.find(next_to_write_)) {
    text += next->second.text;
    done_.erase(next);
    ++next_to_write_;
  }
  if (!stop_ && !text.empty()) {
    const bool failed = !kx::WriteAll(STDOUT_FILENO, text);
    // Nobody reads any more: there is no point in going on.
    if (failed) {
      stop_ = true;
      stopped_ = true;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      log_.Line(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  if (submitters_waiting_ > 0) space_.notify_all();
  if (stop_) work_.notify_all();
}
}  // namespace kx::engine
