#include "Progress.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<std::uint64_t> total_bytes{0};
std::atomic<std::uint64_t> done_bytes{0};

// One walk of a run's targets. Its own flag says whether it may go on: set before
// its thread exists, so a stop made before the thread gets to run is never undone,
// and a later run's walk never shares it.
struct Walk {
  explicit Walk(std::deque<std::string> paths) : targets(std::move(paths)) {}
  const std::deque<std::string> targets;
  std::atomic<bool> go{true};
  std::mutex ended_mutex;
  std::condition_variable ended_signal;
  bool ended = false;
};

// Guards the current walk and every change of total: a walk publishes its sum
// only while it has not been stopped, so a stopped walk can never overwrite the
// zero of a stop or the total of the next run's walk.
std::mutex walk_mutex;
std::shared_ptr<Walk> current_walk;

void Publish(const Walk& walk, std::uint64_t total) {
  std::lock_guard<std::mutex> lock(walk_mutex);
  if (walk.go) total_bytes = total;
}

void MarkEnded(Walk& walk) {
  std::lock_guard<std::mutex> lock(walk.ended_mutex);
  walk.ended = true;
  walk.ended_signal.notify_all();
}

// Breadth-first over the targets; total grows once per path taken. A stop is seen
// between two directory entries, so a huge directory does not hold it up.
void RunWalk(Walk& walk) {
  std::deque<std::string> work(walk.targets);
  std::uint64_t total = 0;
  while (!work.empty() && walk.go) {
    const std::string path = std::move(work.front());
    work.pop_front();
    std::uint64_t sum = 0;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
          while (const dirent* entry = readdir(dir)) {
            if (!walk.go) break;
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
    total += sum;
    Publish(walk, total);
  }
  MarkEnded(walk);
}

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
  auto walk = std::make_shared<Walk>(*static_cast<const std::deque<std::string>*>(targets));
  {
    std::lock_guard<std::mutex> lock(walk_mutex);
    if (current_walk) current_walk->go = false;
    current_walk = walk;
    total_bytes = 0;
  }
  RunWalk(*walk);
  return &total_bytes;
}

void StartFileCounting(const std::deque<std::string>& targets) {
  StopFileCounting();
  auto walk = std::make_shared<Walk>(targets);
  {
    std::lock_guard<std::mutex> lock(walk_mutex);
    current_walk = walk;
  }
  try {
    // Nobody joins it: the earlier walk ends by itself once it sees its stop, and the
    // next run never waits for it.
    std::thread([walk] { RunWalk(*walk); }).detach();
  } catch (const std::system_error&) {
    // No thread for the walk: the run goes on and its progress bar only pulses.
    MarkEnded(*walk);
  }
}

void StopFileCounting() {
  {
    std::lock_guard<std::mutex> lock(walk_mutex);
    if (current_walk) current_walk->go = false;
    total_bytes = 0;
  }
  Sizes().NewGeneration();
  done_bytes = 0;
}

bool WaitForFileCounting(std::chrono::milliseconds timeout) {
  std::shared_ptr<Walk> walk;
  {
    std::lock_guard<std::mutex> lock(walk_mutex);
    walk = current_walk;
  }
  if (!walk) return true;
  std::unique_lock<std::mutex> lock(walk->ended_mutex);
  return walk->ended_signal.wait_for(lock, timeout, [&] { return walk->ended; });
}

void JoinFileCounting() {
  while (!WaitForFileCounting(std::chrono::hours(1))) {
  }
}

bool FileCountingRuns() {
  std::shared_ptr<Walk> walk;
  {
    std::lock_guard<std::mutex> lock(walk_mutex);
    walk = current_walk;
  }
  if (!walk) return false;
  std::lock_guard<std::mutex> lock(walk->ended_mutex);
  return !walk->ended;
}
