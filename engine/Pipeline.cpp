#include "Pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "FileIO.h"
#include "FileNames.h"
#include "FileStamp.h"
#include "IdentityLine.h"
#include "MappedFile.h"
#include "OutputLine.h"
#include "WorkFiles.h"

namespace kx::engine {

namespace {

// The name of the gravest finding in an object or its members, for the quarantine
// to keep beside the file.
void GravestIn(const ScanNode& node, const Finding** gravest) {
  for (const Finding& finding : node.findings)
    if (!IsLimit(finding.kind) && !finding.name.empty() &&
        (*gravest == nullptr || Severity(finding.kind) > Severity((*gravest)->kind)))
      *gravest = &finding;
  for (const auto& member : node.members) GravestIn(*member, gravest);
}

std::string ThreatName(const ScanNode& root) {
  const Finding* gravest = nullptr;
  GravestIn(root, &gravest);
  return gravest != nullptr ? gravest->name : std::string();
}

}  // namespace

std::atomic<int> ListedDir::open_count_{0};

std::shared_ptr<const ListedDir> ListedDir::Open(int listed_fd) {
  if (open_count_.fetch_add(1, std::memory_order_relaxed) >= kMaxOpen) {
    open_count_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  const int fd = fcntl(listed_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    open_count_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  return std::shared_ptr<const ListedDir>(new ListedDir(fd));
}

ListedDir::~ListedDir() {
  close(fd_);
  open_count_.fetch_sub(1, std::memory_order_relaxed);
}

void Pipeline::Flush() {
  if (pending_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  ++submitters_waiting_;
  space_.wait(lock, [this] {
    return stop_ || (next_sequence_ - next_to_write_ < kWindow && unwritten_.size() < kMaxUnwritten);
  });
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

void Pipeline::Start(unsigned workers) {
  workers_ = workers;
  current_ = std::make_unique<std::atomic<std::uint64_t>[]>(workers);
  for (unsigned i = 0; i < workers; ++i) current_[i].store(kNoJob);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Work(i); });
  output_thread_ = std::thread([this] { Output(); });
  trimmer_.Start();
}

bool Pipeline::Finish() {
  Flush();
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  work_.notify_all();
  output_.notify_all();
  ended_.wait(lock, [this] { return exited_workers_ == workers_ || stop_; });
  if (stop_) ended_.wait_until(lock, stop_time_ + kStopGrace, [this] { return exited_workers_ == workers_; });
  const bool workers_ended = exited_workers_ == workers_;
  // Everything goes to standard output, however slowly it is read, unless a stop
  // comes meanwhile.
  written_.wait(lock, [this] { return OutputDoneLocked() || stop_; });
  if (stop_) {
    SealLocked();
    written_.wait_until(lock, stop_time_ + kStopGrace + kOutputGrace, [this] { return OutputDoneLocked(); });
  }
  if (!workers_ended || !OutputDoneLocked()) {
    FlushLogLocked();
    return false;
  }
  output_done_ = true;
  output_.notify_all();
  lock.unlock();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  output_thread_.join();
  trimmer_.Stop();
  lock.lock();
  FlushLogLocked();
  return true;
}

void Pipeline::Stop() {
  // Seen at once by the engine's callbacks, without the lock.
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

void Pipeline::StopLocked() {
  if (!stop_) stop_time_ = std::chrono::steady_clock::now();
  stop_ = true;
  stopped_ = true;
  work_.notify_all();
  space_.notify_all();
  ended_.notify_all();
  written_.notify_all();
  output_.notify_all();
}

void Pipeline::Output() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    output_.wait(lock, [this] { return !unwritten_.empty() || output_done_; });
    if (unwritten_.empty()) return;
    if (!OutputDueLocked()) output_.wait_for(lock, kOutputDelay, [this] { return OutputDueLocked(); });
    FlushLogLocked();
    std::string text;
    text.swap(unwritten_);
    writing_ = true;
    lock.unlock();
    const bool written = kx::WriteAll(STDOUT_FILENO, text);
    lock.lock();
    writing_ = false;
    // Nobody reads any more: there is no point in going on.
    if (!written) {
      output_failed_ = true;
      unwritten_.clear();
      StopLocked();
    }
    written_.notify_all();
    if (submitters_waiting_ > 0 && RoomForSubmitterLocked()) space_.notify_all();
    if (idle_workers_ > 0) work_.notify_all();
  }
}

void Pipeline::Seal(std::chrono::milliseconds patience) {
  // The threads hold the lock only briefly; one that does not let go is stuck, and
  // the run ends without these lines rather than not at all.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  SealLocked();
  written_.wait_until(lock, give_up, [this] { return OutputDoneLocked(); });
}

void Pipeline::SealLocked() {
  if (sealed_) return;
  // Beyond the objects written in order, a stopped run reports the objects that the
  // stop cut short (those the engine let go of and those still in it), and those
  // with a finding or something done to them: whatever the scanner did to a file is
  // in the report, stop or not. Clean objects after a gap add nothing.
  std::map<std::uint64_t, std::string> last;
  for (const auto& [sequence, outcome] : done_) {
    if (!outcome.aborted && !outcome.infected && !outcome.acted) continue;
    last[sequence] = outcome.text;
    ++objects_;
    if (outcome.infected) ++infected_;
    if (outcome.error) ++errors_;
  }
  for (unsigned i = 0; i < workers_; ++i) {
    const std::uint64_t sequence = current_[i].load();
    const auto taken = taken_.find(sequence);
    if (taken == taken_.end() || done_.count(sequence) != 0) continue;
    last[sequence] = ObjectLine(0, *taken->second, Phrase::Aborted, "") + "\n";
    ++objects_;
    ++errors_;
  }
  done_.clear();
  std::string text;
  for (const auto& [sequence, lines] : last) text += lines;
  if (!text.empty()) WriteLocked(text);
  FlushLogLocked();
  sealed_ = true;
}

void Pipeline::Work(unsigned index) {
  std::vector<Job> jobs;
  std::vector<std::pair<std::uint64_t, Outcome>> outcomes;
  for (;;) {
    jobs.clear();
    outcomes.clear();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_workers_;
      work_.wait(lock, [this] {
        return stop_ || (closed_ && queue_.empty()) || (!queue_.empty() && unwritten_.size() < kMaxUnwritten);
      });
      --idle_workers_;
      if (stop_ || queue_.empty()) {
        ++exited_workers_;
        ended_.notify_all();
        return;
      }
      // Leave work for the other threads when there is little of it.
      const std::size_t take = std::clamp<std::size_t>(queue_.size() / workers_, 1, kTakeBatch);
      for (std::size_t i = 0; i < take; ++i) {
        jobs.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      // Until they are completed, under the lock, below.
      for (const Job& job : jobs) taken_.emplace(job.sequence, &job.path);
    }
    for (const Job& job : jobs) {
      // A stop ends the object at hand, not the rest of the batch.
      if (stopped_) break;
      current_[index].store(job.sequence);
      Outcome outcome = Process(job);
      if (outcome.remove || outcome.infected || outcome.aborted) {
        // Deleted and reported in one go: a stop that seals the report in between
        // would leave a deleted file unreported. A finding is not kept back either,
        // behind a next object that a stop may leave in the engine.
        std::lock_guard<std::mutex> lock(mutex_);
        if (outcome.remove) DisposeLocked(job, &outcome);
        CompleteLocked(job.sequence, std::move(outcome));
      } else {
        outcomes.emplace_back(job.sequence, std::move(outcome));
      }
    }
    current_[index].store(kNoJob);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [sequence, outcome] : outcomes) CompleteLocked(sequence, std::move(outcome));
    for (const Job& job : jobs) taken_.erase(job.sequence);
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
  const int fd = job.dir ? openat(job.dir->fd(), job.path.c_str() + job.name_offset, flags) : open(job.path.c_str(), flags);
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
    // A pipe, socket or device: reading it could block or never end. It was a file
    // when listed (or was named), so it is reported, not passed over in silence.
    add(Phrase::Skipped, "");
    close(fd);
    return outcome;
  }
  ScanNode root;
  root.path = job.path;
  root.name = kx::BaseName(job.path);
  ScanEngine::Request request;
  request.fd = fd;
  request.path = job.path;
  request.skip_plain_data = job.skip_plain_data;
  request.stop = &stopped_;
  ScanEngine::Status status;
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  bool read_whole = false;
  if (size <= kMemoryScanLimit) {
    // Files that only claim to be empty (as some of the kernel's do) are read too.
    // Left uninitialised: only the pages that files are read into are ever touched.
    thread_local const std::unique_ptr<char[]> buffer(new char[kMemoryScanLimit + 1]);
    constexpr std::size_t capacity = kMemoryScanLimit + 1;
    std::size_t got_size = 0;
    bool failed = false;
    while (got_size < capacity) {
      const ssize_t got = read(fd, buffer.get() + got_size, capacity - got_size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      got_size += static_cast<std::size_t>(got);
      // All that it said it holds: the read that would find its end is spared. One
      // that grew meanwhile gave more than that in this read; one that claims
      // nothing (as some of the kernel's do) is read to its end.
      if (info.st_size > 0 && got_size == static_cast<std::size_t>(info.st_size)) break;
    }
    read_whole = got_size <= kMemoryScanLimit;
    if (failed) {
      read_whole = true;
      root.has_error = true;
      root.error = Phrase::ReadError;
    } else if (!read_whole) {
      // It grew while being read: as large as it is now, through a mapping.
      struct stat now {};
      size = fstat(fd, &now) == 0 ? static_cast<std::uint64_t>(now.st_size) : got_size;
    } else if (got_size > 0) {
      // Over the size limit, as below: as much as the limit allows.
      request.data = buffer.get();
      request.size = static_cast<std::size_t>(std::min<std::uint64_t>(got_size, settings_.max_extract_bytes));
      status = engine_.Scan(request, &root);
      if (got_size > request.size) root.size_limit = true;
    } else {
      status.skipped = job.skip_plain_data;
    }
  }
  if (!read_whole) {
    // A large file is scanned through a mapping of it, which the engine reads where
    // it lies, so that no thread holds a copy of its object whole. Over the size
    // limit, its beginning, as much as the limit allows, is scanned, and without a
    // finding it is reported as not wholly scanned.
    const MappedFile mapped(fd, static_cast<std::size_t>(std::min(size, settings_.max_extract_bytes)));
    if (mapped.data() == nullptr) {
      root.has_error = true;
      root.error = Phrase::ReadError;
    } else {
      request.data = mapped.data();
      request.size = mapped.size();
      status = engine_.Scan(request, &root);
      if (size > settings_.max_extract_bytes) root.size_limit = true;
      if (mapped.Truncated()) {
        root.has_error = true;
        root.error = Phrase::ReadError;
      }
    }
  }
  // The file read, told beside a finding: the front-end acts on this very file
  // later (Delete) or on none, whatever has taken its name or its inode since.
  std::optional<kx::FileStamp> read_file;
  if (!status.skipped && HasFindings(root)) read_file = kx::StampOfDescriptor(fd);
  close(fd);
  if (status.skipped) return outcome;

  if (read_file) outcome.text += IdentityLine(*read_file) + "\n";
  for (const std::string& line : ReportLines(root, settings_)) {
    outcome.text += line;
    outcome.text += '\n';
  }
  outcome.reported = true;
  outcome.error = root.has_error;
  outcome.infected = HasFindings(root);
  // Nothing is done to an object whose scan a stop cut short.
  outcome.aborted = status.stopped;
  if (outcome.infected && !outcome.aborted) {
    const Disposal disposal = DecideDisposal(root, settings_, cure_);
    if (disposal.incurable) add(Phrase::Incurable, "");
    outcome.remove = disposal.remove;
    outcome.scanned = info;
    if (outcome.remove) outcome.threat = ThreatName(root);
  }
  return outcome;
}

Pipeline::~Pipeline() = default;

void Pipeline::DisposeLocked(const Job& job, Outcome* outcome) {
  // After a stop nothing more is done to any file.
  if (stop_) return;
  outcome->acted = true;
  // What the log says of the objects before this one comes before what it says of
  // this file (a confined run's parent logs that).
  FlushLogLocked();
  const std::pair<dev_t, ino_t> file{outcome->scanned.st_dev, outcome->scanned.st_ino};
  Disposed disposed;
  if (remove_file_) {
    disposed = remove_file_(job.path, outcome->scanned, outcome->threat);
  } else {
    if (!own_disposer_) own_disposer_ = std::make_unique<FileDisposer>(settings_);
    disposed = own_disposer_->Dispose(job.path, outcome->scanned, outcome->threat);
  }
  if (!disposed.why.empty()) LogLocked(disposed.why + "\n");
  const auto earlier = deleted_.find(file);
  if (disposed.done) {
    const Phrase phrase = disposed.quarantined ? Phrase::Quarantined : Phrase::Deleted;
    deleted_.emplace(file, phrase);
    // The name of the file removed: a followed link leads elsewhere, maybe out of
    // the scanned tree, and the link itself is left as it is.
    outcome->text += ObjectLine(0, disposed.path, phrase, "") + "\n";
  } else if (disposed.error == ENOENT && earlier != deleted_.end()) {
    outcome->text += ObjectLine(0, job.path, earlier->second, "") + "\n";
  } else {
    outcome->text += ObjectLine(0, job.path, Phrase::WriteError, "") + "\n";
    outcome->error = true;
  }
}

void Pipeline::CompleteLocked(std::uint64_t sequence, Outcome outcome) {
  if (sealed_) return;
  done_.emplace(sequence, std::move(outcome));
  std::string text;
  for (auto next = done_.find(next_to_write_); next != done_.end(); next = done_.find(next_to_write_)) {
    const Outcome& done = next->second;
    if (done.reported) ++objects_;
    if (done.infected) ++infected_;
    if (done.error) ++errors_;
    text += done.text;
    done_.erase(next);
    ++next_to_write_;
  }
  if (!text.empty()) WriteLocked(text);
  if (submitters_waiting_ > 0 && RoomForSubmitterLocked()) space_.notify_all();
  if (stop_) work_.notify_all();
}

void Pipeline::WriteLocked(const std::string& text) {
  LogLocked(text);
  if (output_failed_) {
    FlushLogLocked();
    return;
  }
  const bool was_empty = unwritten_.empty();
  unwritten_ += text;
  // The output thread starts its wait for more with the first text, and ends it when
  // there is enough.
  if (was_empty || unwritten_.size() >= kOutputBatch) output_.notify_one();
}

void Pipeline::LogLocked(std::string_view lines) {
  // The identity lines are for the front-end; the log tells what was found.
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    if (!ParseIdentityLine(line)) {
      unlogged_.append(line);
      unlogged_ += '\n';
    }
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  // Standard output taking nothing for a while holds up the log no further than this.
  if (unlogged_.size() >= kMaxUnwritten) FlushLogLocked();
}

void Pipeline::FlushLogLocked() {
  if (unlogged_.empty()) return;
  log_.Lines(unlogged_);
  unlogged_.clear();
}
}  // namespace kx::engine
