#include "Progress.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::atomic<std::uint64_t> total_bytes{0};
std::atomic<std::uint64_t> done_bytes{0};
// True while the counting thread may go on.
std::atomic<bool> counting{false};
// True from the thread's start until it has finished its walk.
std::atomic<bool> thread_running{false};

// The thread of the latest run; joined before the next run starts one, so two
// walks never write total at the same time.
std::mutex thread_mutex;
pthread_t counting_thread;
bool counting_thread_joinable = false;

// The targets handed to the thread, owned here so the caller's list may change.
std::deque<std::string> run_targets;

// Reads the sizes of reported objects off the main thread. Every batch carries the
// run generation it was reported in; a run's start and end begin a new generation.
class SizeCounter {
 public:
  ~SizeCounter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void Add(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread(&SizeCounter::Work, this);
    // A scanner that reports faster than the file system answers must neither make
    // the backlog, and so the memory, grow without end nor hold up the window:
    // beyond the backlog's limit sizes go uncounted, and the bar trails a little.
    for (std::string& path : paths) {
      if (queue_.size() >= kMaxBacklog) break;
      queue_.push_back(std::move(path));
    }
    wake_.notify_all();
  }

  void NewGeneration() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    queue_.clear();
  }

  void WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      std::deque<std::string> batch;
      batch.swap(queue_);
      const unsigned generation = generation_;
      busy_ = true;
      lock.unlock();
      std::uint64_t sum = 0;
      for (const std::string& path : batch) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0) sum += static_cast<std::uint64_t>(status.st_size);
      }
      lock.lock();
      if (generation == generation_) done_bytes += sum;
      busy_ = false;
      idle_.notify_all();
    }
  }

  static constexpr std::size_t kMaxBacklog = 50000;

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::string> queue_;
  unsigned generation_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  std::thread worker_;
};

SizeCounter& Sizes() {
  static SizeCounter counter;
  return counter;
}

}  // namespace

bool Fraction() { return total_bytes.load() != 0 && done_bytes.load() != 0; }

double Progress() {
  const double total = static_cast<double>(total_bytes.load());
  const double done = static_cast<double>(done_bytes.load());
  if (total <= 0) return 0.0;
  const double fraction = done / total;
  return fraction > 1.0 ? 1.0 : fraction;
}

void AddFilesSize(unsigned long bytes) { done_bytes += bytes; }

void CountReportedSizes(std::vector<std::string> paths) {
  if (!paths.empty()) Sizes().Add(std::move(paths));
}

void WaitForReportedSizes() { Sizes().WaitUntilIdle(); }

void GetT(std::uint64_t& total, std::uint64_t& done) {
  total = total_bytes.load();
  done = done_bytes.load();
}

void* FileNum(void* targets) {
  thread_running = true;
  total_bytes = 0;
  std::deque<std::string> work(*static_cast<const std::deque<std::string>*>(targets));
  counting = true;
  while (!work.empty()) {
    const std::string path = std::move(work.front());
    work.pop_front();
    const std::uint64_t before = total_bytes.load();
    std::uint64_t sum = 0;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
          while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat child_status;
            if (stat(child.c_str(), &child_status) != 0) continue;
            if (S_ISDIR(child_status.st_mode))
              work.push_back(child);
            else if (S_ISREG(child_status.st_mode))
              sum += static_cast<std::uint64_t>(child_status.st_size);
          }
          closedir(dir);
        }
      } else {
        sum = static_cast<std::uint64_t>(status.st_size);
      }
    }
    // Stopped runs reset total to 0; a walk that was asked to stop leaves it alone.
    if (!counting) break;
    total_bytes = before + sum;
  }
  counting = false;
  thread_running = false;
  return &total_bytes;
}

void JoinFileCounting() {
  std::lock_guard<std::mutex> lock(thread_mutex);
  if (counting_thread_joinable) {
    pthread_join(counting_thread, nullptr);
    counting_thread_joinable = false;
  }
}

void StartFileCounting(const std::deque<std::string>& targets) {
  counting = false;
  JoinFileCounting();
  Sizes().NewGeneration();
  total_bytes = 0;
  done_bytes = 0;
  run_targets = targets;
  std::lock_guard<std::mutex> lock(thread_mutex);
  thread_running = true;
  counting_thread_joinable = pthread_create(&counting_thread, nullptr, FileNum, &run_targets) == 0;
  if (!counting_thread_joinable) thread_running = false;
}

void StopFileCounting() {
  counting = false;
  Sizes().NewGeneration();
  total_bytes = 0;
  done_bytes = 0;
}

bool FileCountingRuns() { return thread_running.load(); }
