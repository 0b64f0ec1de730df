// The scanning threads, the queue that feeds them and the output in target order.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "FileDisposal.h"
#include "MappedFile.h"
#include "ScanEngine.h"
#include "ScanLog.h"
#include "EngineSettings.h"

namespace kx::engine {

// A directory held open while files listed in it wait to be scanned: they are opened
// by their names in it, without a walk down the whole path for each (and as they
// were listed, whatever took the path meanwhile). Closed with the last of them.
class ListedDir {
 public:
  // Opened only while few are open: a tree of many directories with a file or two in
  // each would otherwise hold a descriptor for each directory of the walk's window.
  static std::shared_ptr<const ListedDir> Open(int listed_fd);
  ~ListedDir();
  ListedDir(const ListedDir&) = delete;
  ListedDir& operator=(const ListedDir&) = delete;
  int fd() const { return fd_; }

 private:
  explicit ListedDir(int fd) : fd_(fd) {}
  static constexpr int kMaxOpen = 64;
  static std::atomic<int> open_count_;
  const int fd_;
};

// One unit of output, in target order: a file to scan, or lines known without
// scanning (an excluded path, an error met during the walk).
struct Job {
  std::uint64_t sequence = 0;
  bool scan = false;
  std::string path;
  // The directory it was listed in, and where its name begins in `path`; without
  // one the path is opened.
  std::shared_ptr<const ListedDir> dir;
  std::size_t name_offset = 0;
  bool named = false;        // named in the target list: reported even when not scanned
  bool follow_link = false;  // the path may be a link to follow
  bool skip_plain_data = false;
  std::string text;  // the lines of a job that needs no scan
  bool error = false;
};

struct Outcome {
  std::string text;
  bool infected = false;
  bool error = false;
  bool reported = false;  // an object was reported (not skipped silently)
  bool aborted = false;   // a stop cut its scan short
  // The file is to be deleted (decided by the scan), and whether that was tried.
  bool remove = false;
  bool acted = false;
  struct stat scanned {};
  std::string threat;  // the gravest finding's name, for the quarantine
};

// The scanning threads, the queue that feeds them and the output in target order.
// Jobs move between the threads in batches, so that a tree of small files does not
// spend its time passing the lock around. Standard output is written by a thread
// of its own, never under the lock: a reader that stops reading holds up nothing
// but that thread, and a stop still ends the run.
class Pipeline {
 public:
  // How long a stop waits for the objects at hand before the run ends without them,
  // and then for standard output to take the last lines.
  static constexpr std::chrono::milliseconds kStopGrace{250};
  static constexpr std::chrono::milliseconds kOutputGrace{100};

  Pipeline(const ScanEngine& engine, const EngineSettings& settings, bool cure, ScanLog& log)
      : engine_(engine), settings_(settings), cure_(cure), log_(log) {}
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void Start(unsigned workers);

  // How a file that the scan decided to delete goes (a FileDisposer of the
  // settings unless set: deleted, or moved into the quarantine); set before Start.
  using FileRemover =
      std::function<Disposed(const std::string& path, const struct stat& scanned, const std::string& threat)>;
  void SetFileRemover(FileRemover remover) { remove_file_ = std::move(remover); }

  // Queues a job; jobs are handed over in batches (see Flush).
  void Submit(Job job) {
    pending_.push_back(std::move(job));
    if (pending_.size() >= kSubmitBatch) Flush();
  }

  // Hands the collected jobs over; blocks while too much output waits for a slow
  // object before it.
  void Flush();

  // No more jobs: waits until every queued one is done and written. After a stop
  // it waits for the objects at hand only until kStopGrace after the stop, then
  // hands what is left to report to the output (Seal), and waits for the output
  // until kOutputGrace later. False when a scanning thread was still busy in the
  // engine then, or standard output still took nothing: the caller ends the
  // process without waiting for them (and without destroying this pipeline).
  bool Finish();

  // Nothing more is started; the objects at hand are cut short where the engine
  // lets them be. Callable from any thread.
  void Stop();

  // The last lines of a stopped run: objects still being scanned are reported as
  // aborted, and nothing is written after this. Gives up when the pipeline's lock
  // cannot be had within `patience`, and waits as long for the output to take them.
  void Seal(std::chrono::milliseconds patience);

  bool Stopped() const { return stopped_; }

  std::uint64_t objects() const { return objects_; }
  std::uint64_t infected() const { return infected_; }
  std::uint64_t errors() const { return errors_; }

 private:
  static constexpr std::uint64_t kWindow = 4096;
  // Text released in order but not yet taken by standard output, beyond which the
  // walk and the scanning threads wait: a reader that does not keep up holds the
  // scan back, and one that stops reading holds it up (but for a stop), so that
  // the scan never runs far ahead of what the reader has seen.
  static constexpr std::size_t kMaxUnwritten = 16u << 10;
  // Released text waits a moment for more before it is written, so that a check of
  // many small files goes to standard output and to the log in pieces of a few
  // kilobytes rather than a line or two at a time; but never beyond kOutputDelay,
  // and not at all once the walk has ended or a stop came.
  static constexpr std::size_t kOutputBatch = 4u << 10;
  static constexpr std::chrono::milliseconds kOutputDelay{20};
  static constexpr std::size_t kSubmitBatch = 32;
  static constexpr std::size_t kTakeBatch = 16;

  static constexpr std::uint64_t kNoJob = ~std::uint64_t{0};

  void Work(unsigned index);

  // The whole of a small file is read at once and scanned from memory: the engine's
  // own mapping of each file costs more than the scan when files are small. A
  // larger one is scanned through a mapping (MappedFile).
  static constexpr std::size_t kMemoryScanLimit = 4u << 20;

  Outcome Process(const Job& job) const;
  // Deletes the file of an outcome that asks for it, unless a stop came first;
  // called with the lock held, so that a deletion is always in the report.
  void DisposeLocked(const Job& job, Outcome* outcome);

  void CompleteLocked(std::uint64_t sequence, Outcome outcome);
  void SealLocked();
  // Hands released text to the output thread, and its lines to the log.
  void WriteLocked(const std::string& text);
  // The log's lines, in the order of the events, written together (LogLocked) when
  // the output thread writes, and before the run ends.
  void LogLocked(std::string_view lines);
  void FlushLogLocked();
  // The walk, once it waits for room, is woken when half the room is free again, not
  // for every object done: it then hands over many jobs in one go.
  bool RoomForSubmitterLocked() const {
    return next_sequence_ - next_to_write_ <= kWindow / 2 && unwritten_.size() <= kMaxUnwritten / 2;
  }
  bool OutputDueLocked() const {
    return unwritten_.size() >= kOutputBatch || closed_ || stop_ || output_done_;
  }
  void StopLocked();
  // The output thread.
  void Output();
  bool OutputDoneLocked() const { return (unwritten_.empty() && !writing_) || output_failed_; }

  const ScanEngine& engine_;
  const EngineSettings& settings_;
  const bool cure_;
  ScanLog& log_;
  FileRemover remove_file_;
  std::unique_ptr<FileDisposer> own_disposer_;  // made when the first file goes
  unsigned workers_ = 1;
  std::vector<std::thread> threads_;
  std::vector<Job> pending_;  // the walker's, not yet handed over

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::condition_variable ended_;
  std::condition_variable output_;   // text for the output thread, or its end
  std::condition_variable written_;  // the output thread took what it had
  std::thread output_thread_;
  MappingTrimmer trimmer_;
  std::string unwritten_;
  std::string unlogged_;
  bool writing_ = false;
  bool output_failed_ = false;  // standard output takes nothing any more
  bool output_done_ = false;    // the output thread may end
  std::deque<Job> queue_;
  bool closed_ = false;
  bool stop_ = false;
  bool sealed_ = false;
  std::chrono::steady_clock::time_point stop_time_;
  std::atomic<bool> stopped_{false};
  unsigned idle_workers_ = 0;
  unsigned exited_workers_ = 0;
  unsigned submitters_waiting_ = 0;
  // The jobs that scanning threads have taken and not completed, and the one each
  // thread is scanning (kNoJob for none).
  std::map<std::uint64_t, const std::string*> taken_;  // their paths, in the threads' batches
  std::unique_ptr<std::atomic<std::uint64_t>[]> current_;
  std::map<std::uint64_t, Outcome> done_;
  // The files this run deleted or quarantined (device, inode), with the phrase that
  // said so: one reached again under another name (a link to it and its own name)
  // is gone already, not a write error.
  std::map<std::pair<dev_t, ino_t>, Phrase> deleted_;
  std::uint64_t next_sequence_ = 0;
  std::uint64_t next_to_write_ = 0;
  std::atomic<std::uint64_t> objects_{0};
  std::atomic<std::uint64_t> infected_{0};
  std::atomic<std::uint64_t> errors_{0};
};

}  // namespace kx::engine
