#include "Runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Bases.h"
#include "ConfHolder.h"
#include "OutputLine.h"
#include "ScanEngine.h"
#include "ScanLog.h"
#include "ScanTree.h"
#include "Settings.h"

#ifndef KX_VERSION
#define KX_VERSION "0"
#endif

namespace kx::engine {

namespace {

// One unit of output, in target order: a file to scan, or lines known without
// scanning (an excluded path, an error met during the walk).
struct Job {
  std::uint64_t sequence = 0;
  bool scan = false;
  std::string path;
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
};

void WriteAll(int fd, std::string_view data, bool* failed) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t written = write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *failed = true;
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The scanning threads, the queue that feeds them and the output in target order.
// Jobs move between the threads in batches, so that a tree of small files does not
// spend its time passing the lock around.
class Pipeline {
 public:
  Pipeline(const ScanEngine& engine, const EngineSettings& settings, bool cure, ScanLog& log)
      : engine_(engine), settings_(settings), cure_(cure), log_(log) {}

  void Start(unsigned workers) {
    workers_ = workers;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }

  // Queues a job; jobs are handed over in batches (see Flush).
  void Submit(Job job) {
    pending_.push_back(std::move(job));
    if (pending_.size() >= kSubmitBatch) Flush();
  }

  // Hands the collected jobs over; blocks while too much output waits for a slow
  // object before it.
  void Flush() {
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

  // No more jobs: waits until every queued one is done and written.
  void Finish() {
    Flush();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // The current objects are finished; nothing more is started or written.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      stopped_ = true;
    }
    work_.notify_all();
    space_.notify_all();
  }

  bool Stopped() const { return stopped_; }

  std::uint64_t objects() const { return objects_; }
  std::uint64_t infected() const { return infected_; }
  std::uint64_t errors() const { return errors_; }

 private:
  static constexpr std::uint64_t kWindow = 4096;
  static constexpr std::size_t kSubmitBatch = 32;
  static constexpr std::size_t kTakeBatch = 16;

  void Work() {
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

  // The whole of a small file is read at once and scanned from memory: the engine's
  // own mapping of each file costs more than the scan when files are small.
  static constexpr std::size_t kMemoryScanLimit = 4u << 20;

  Outcome Process(const Job& job) const {
    Outcome outcome;
    const char recode = settings_.recode_char;
    auto add = [&](Phrase phrase, const std::string& rest) {
      outcome.text += ObjectLine(0, job.path, phrase, rest, recode);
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
    root.name = LastComponent(job.path);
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

  void CompleteLocked(std::uint64_t sequence, Outcome outcome) {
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
      bool failed = false;
      WriteAll(STDOUT_FILENO, text, &failed);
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

  const ScanEngine& engine_;
  const EngineSettings& settings_;
  const bool cure_;
  ScanLog& log_;
  unsigned workers_ = 1;
  std::vector<std::thread> threads_;
  std::vector<Job> pending_;  // the walker's, not yet handed over

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::deque<Job> queue_;
  bool closed_ = false;
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
  unsigned idle_workers_ = 0;
  unsigned submitters_waiting_ = 0;
  std::map<std::uint64_t, Outcome> done_;
  std::uint64_t next_sequence_ = 0;
  std::uint64_t next_to_write_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t infected_ = 0;
  std::uint64_t errors_ = 0;
};

// Walks the targets in order and turns them into jobs.
class Walker {
 public:
  Walker(const ConfHolder& store, const EngineSettings& settings, Pipeline& pipeline)
      : store_(store), settings_(settings), pipeline_(pipeline) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr) cwd_ = buffer;
  }

  void Target(const std::string& path) {
    if (pipeline_.Stopped()) return;
    if (Excluded(path)) return Line(path, Phrase::Excluded, "", false);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return Line(path, Phrase::CannotStat, std::strerror(errno), true);
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0)
      return Line(path, Phrase::CannotOpen, std::strerror(errno), true);
    if (S_ISDIR(info.st_mode)) {
      if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second)
        return Line(path, Phrase::LinkToScannedPath, "", false);
      Directory(path, info.st_dev);
      return;
    }
    if (S_ISREG(info.st_mode)) {
      if (settings_.follow_links) visited_files_.insert({info.st_dev, info.st_ino});
      return Scan(path, true, true, false);
    }
    Line(path, Phrase::Skipped, "", false);
  }

 private:
  struct Entry {
    std::string name;
    unsigned char type;
    ino_t inode;
  };

  bool Excluded(const std::string& path) const {
    if (store_.IsPathExlude(path)) return true;
    return !path.empty() && path[0] != '/' && !cwd_.empty() && store_.IsPathExlude(JoinPath(cwd_, path));
  }

  void Line(const std::string& path, Phrase phrase, const std::string& rest, bool error) {
    Job job;
    job.text = ObjectLine(0, path, phrase, rest, settings_.recode_char) + "\n";
    job.error = error;
    pipeline_.Submit(std::move(job));
  }

  void Scan(const std::string& path, bool named, bool follow_link, bool skip_plain_data) {
    Job job;
    job.scan = true;
    job.path = path;
    job.named = named;
    job.follow_link = follow_link;
    job.skip_plain_data = skip_plain_data;
    pipeline_.Submit(std::move(job));
  }

  // A file met in a directory: whether to scan it, and whether only if it has a
  // format (ScanFiles ByFormat; an extension of FilesTypes is scanned anyway, for
  // formats that have no mark of their own such as DOS programs).
  bool Wanted(const std::string& name, bool* skip_plain_data) const {
    *skip_plain_data = false;
    if (settings_.scan_files == ScanFilesMode::All) return true;
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const bool listed = store_.IsExtInFilesTypes(extension);
    if (settings_.scan_files == ScanFilesMode::ByType) return listed;
    *skip_plain_data = !listed;
    return true;
  }

  void Directory(const std::string& dir, dev_t device) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return Line(dir, Phrase::CannotOpen, std::strerror(errno), true);
    std::vector<Entry> entries;
    while (const dirent* entry = readdir(stream)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      entries.push_back({entry->d_name, entry->d_type, entry->d_ino});
    }
    closedir(stream);
    // Reading order is the file system's; names give the same order every time.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (Entry& entry : entries) {
      if (pipeline_.Stopped()) return;
      const std::string path = JoinPath(dir, entry.name);
      if (Excluded(path)) {
        Line(path, Phrase::Excluded, "", false);
        continue;
      }
      if (entry.type == DT_UNKNOWN) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
          Line(path, Phrase::CannotStat, std::strerror(errno), true);
          continue;
        }
        entry.type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_FIFO;
      }
      bool skip_plain_data = false;
      if (entry.type == DT_REG) {
        if (settings_.follow_links) visited_files_.insert({device, entry.inode});
        if (Wanted(entry.name, &skip_plain_data)) Scan(path, false, false, skip_plain_data);
      } else if (entry.type == DT_DIR) {
        if (!settings_.scan_subdirectories) continue;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
          Line(path, Phrase::CannotStat, std::strerror(errno), true);
          continue;
        }
        if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second) {
          Line(path, Phrase::LinkToScannedPath, "", false);
          continue;
        }
        Directory(path, info.st_dev);
      } else if (entry.type == DT_LNK && settings_.follow_links) {
        Link(path, entry.name);
      }
      // Other kinds (pipes, sockets, devices) and links not to follow are not objects
      // to scan.
    }
  }

  void Link(const std::string& path, const std::string& name) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return Line(path, Phrase::CannotOpen, std::strerror(errno), true);
    if (S_ISDIR(info.st_mode)) {
      if (!settings_.scan_subdirectories) return;
      if (!visited_dirs_.insert({info.st_dev, info.st_ino}).second)
        return Line(path, Phrase::LinkToScannedPath, "", false);
      return Directory(path, info.st_dev);
    }
    if (!S_ISREG(info.st_mode)) return;
    if (!visited_files_.insert({info.st_dev, info.st_ino}).second)
      return Line(path, Phrase::LinkToScannedPath, "", false);
    bool skip_plain_data = false;
    if (Wanted(name, &skip_plain_data)) Scan(path, false, true, skip_plain_data);
  }

  const ConfHolder& store_;
  const EngineSettings& settings_;
  Pipeline& pipeline_;
  std::string cwd_;
  std::set<std::pair<dev_t, ino_t>> visited_dirs_;
  std::set<std::pair<dev_t, ino_t>> visited_files_;
};

bool ReadTargets(const std::string& file_name, std::vector<std::string>* targets) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) targets->push_back(line);
  return !in.bad();
}

// A private directory for the engine's temporary files and the links to the bases,
// under TempPath, or under the system's temporary directory when that cannot be used.
std::string MakeWorkDir(const std::string& temp_path) {
  auto make_under = [](const std::string& parent) {
    g_mkdir_with_parents(parent.c_str(), 0700);
    std::string pattern = JoinPath(parent, "korvex.XXXXXX");
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  };
  if (!temp_path.empty()) {
    const std::string dir = make_under(temp_path);
    if (!dir.empty()) return dir;
  }
  const std::string dir = make_under(g_get_tmp_dir());
  if (!dir.empty() && !temp_path.empty())
    std::fprintf(stderr, "korvex: TempPath %s cannot be used; working in %s\n", temp_path.c_str(), dir.c_str());
  return dir;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveTree(const std::string& dir) {
  if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::tm local {};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The signals that stop a run are taken by a thread of their own, which can wake
// the others; the scanning threads never see them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set_, &signal) != 0) continue;
        if (finished_) return;
        requested_ = true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (pipeline_ != nullptr) pipeline_->Stop();
      }
    });
  }
  ~StopSignals() {
    finished_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  void Attach(Pipeline* pipeline) {
    std::lock_guard<std::mutex> lock(mutex_);
    pipeline_ = pipeline;
    if (requested_ && pipeline_ != nullptr) pipeline_->Stop();
  }
  bool requested() const { return requested_; }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  Pipeline* pipeline_ = nullptr;
};

int ExitStatus(std::uint64_t infected, std::uint64_t errors) { return infected > 0 ? 1 : errors > 0 ? 2 : 0; }

}  // namespace

bool RemoveScannedFile(const std::string& path, const struct stat& scanned, int* error) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *error = errno;
    return false;
  }
  const std::string target = resolved;
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = target.substr(slash + 1);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    *error = errno;
    return false;
  }
  // The name must still lead to the very file that was scanned, not to something
  // put in its place since.
  struct stat now {};
  bool removed = false;
  if (fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
  } else if (!S_ISREG(now.st_mode) || now.st_dev != scanned.st_dev || now.st_ino != scanned.st_ino) {
    *error = ESTALE;
  } else if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
    *error = errno;
  } else {
    removed = true;
  }
  close(dir_fd);
  return removed;
}

int RunScanner(int argc, const char* const* argv) {
  const std::optional<CommandLine> command = ParseCommandLine(argc, argv);
  if (!command) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  StopSignals stop_signals;

  ConfHolder store;
  if (!store.ReadIniFile(command->settings_file)) {
    std::fprintf(stderr, "korvex: cannot read the settings file %s: %s\n", command->settings_file.c_str(),
                 std::strerror(errno));
    return 2;
  }
  const EngineSettings settings = SettingsFromStore(store);
  std::vector<std::string> targets;
  if (!ReadTargets(command->target_list, &targets)) {
    std::fprintf(stderr, "korvex: cannot read the target list %s: %s\n", command->target_list.c_str(),
                 std::strerror(errno));
    return 2;
  }

  // Threads take the priority of the thread that starts them, so it is set first.
  // Raising it needs a privilege; without one the scan runs at the priority it has.
  setpriority(PRIO_PROCESS, 0, settings.nice_value);

  const std::string work_dir = MakeWorkDir(settings.temp_path);
  if (work_dir.empty()) {
    std::fprintf(stderr, "korvex: cannot make a temporary directory under %s\n", settings.temp_path.c_str());
    return 2;
  }

  ScanLog log;
  log.Open(settings);
  log.Line("Scan started at " + Now() + (command->cure ? " (cure)" : " (check)"));

  int status = 2;
  {
    ScanEngine engine;
    std::string error;
    std::vector<std::string> problems;
    unsigned signatures = 0;
    bool ready = engine.Init(settings, work_dir, &error);
    if (ready) {
      const BasePlan plan = PlanBases(settings.virus_base);
      problems = plan.problems;
      signatures = engine.LoadBases(plan, &problems);
      ready = engine.Compile(&error);
    }
    for (const std::string& problem : problems) std::fprintf(stderr, "korvex: virus base %s\n", problem.c_str());

    std::string head;
    if (ready) {
      head += VersionLine("Engine version:", ScanEngine::Version()) + "\n";
      head += VersionLine("Shell version:", KX_VERSION) + "\n";
      head += VersionLine("Total virus records:", std::to_string(signatures)) + "\n";
    }
    if (!ready) {
      std::fprintf(stderr, "korvex: %s\n", error.c_str());
    } else if (signatures == 0) {
      // Scanning without a single signature would report every object clean.
      bool failed = false;
      if (!stop_signals.requested()) WriteAll(STDOUT_FILENO, head, &failed);
      std::fprintf(stderr, "korvex: no virus signatures loaded (VirusBase names no usable base)\n");
      log.Line("No virus signatures loaded");
    } else if (!stop_signals.requested()) {
      bool failed = false;
      WriteAll(STDOUT_FILENO, head, &failed);
      for (std::string_view rest = head; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        log.Line(rest.substr(0, end));
        rest.remove_prefix(end + 1);
      }
      Pipeline pipeline(engine, settings, command->cure, log);
      stop_signals.Attach(&pipeline);
      if (failed) pipeline.Stop();
      // Every object costs the engine a temporary directory of its own, and making and
      // removing it can wait on the disk: twice as many threads as cores keep the
      // cores busy meanwhile.
      pipeline.Start(std::clamp(2 * std::thread::hardware_concurrency(), 2u, 8u));
      Walker walker(store, settings, pipeline);
      for (const std::string& target : targets) walker.Target(target);
      pipeline.Finish();
      stop_signals.Attach(nullptr);
      log.Line("Objects: " + std::to_string(pipeline.objects()) + ", infected: " +
               std::to_string(pipeline.infected()) + ", errors: " + std::to_string(pipeline.errors()) +
               (stop_signals.requested() ? " (stopped)" : ""));
      status = ExitStatus(pipeline.infected(), pipeline.errors() + (problems.empty() ? 0 : 1));
    } else {
      status = 0;
    }
  }
  log.Line("Scan ended at " + Now());
  log.Close();
  RemoveTree(work_dir);
  return status;
}

}  // namespace kx::engine
