#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace kx::engine {

namespace {

// What the start-up handler shares with the rest; only lock-free atomics, since it
// runs in the middle of whatever the thread was doing.
std::atomic<bool> start_up_stop{false};
std::atomic<long long> first_stop_ns{0};  // CLOCK_MONOTONIC of the first stop signal
std::atomic<int> to_guard{-1};            // the pipe to the guard
std::atomic<int> from_guard{-1};          // the guard's answer, read without waiting
std::atomic<int> ended_status{0};

// The guard's messages: a stop came, the start-up has ended, and its answers.
constexpr char kStopCame = 'S';
constexpr char kStartUpDone = 'D';
constexpr char kCarryOn = 'C';
constexpr char kRunEnded = 'E';

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<long long>::is_always_lock_free);

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void OnStartUpStop(int) {
  const int saved_errno = errno;
  if (!start_up_stop.exchange(true)) {
    first_stop_ns = MonotonicNs();
    const int guard = to_guard.load();
    if (guard >= 0) (void)!write(guard, &kStopCame, 1);
  }
  // The guard signals once it has ended the run: this process then only goes.
  char answer = 0;
  const int guard = from_guard.load();
  if (guard >= 0 && read(guard, &answer, 1) == 1 && answer == kRunEnded) _exit(ended_status.load());
  errno = saved_errno;
}

ssize_t ReadRetrying(int fd, char* byte) {
  ssize_t got;
  do got = read(fd, byte, 1);
  while (got < 0 && errno == EINTR);
  return got;
}

// The guard process: waits for a stop, then for the start-up's end; when that does
// not come within the grace, ends the run.
[[noreturn]] void Guard(int from_run, int to_run, pid_t run, const std::function<void()>& end_run,
                        std::chrono::milliseconds grace) {
  std::optional<long long> deadline_ns;
  for (;;) {
    int timeout_ms = -1;
    if (deadline_ns) {
      const long long left = *deadline_ns - MonotonicNs();
      timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    }
    pollfd wait{from_run, POLLIN, 0};
    const int ready = poll(&wait, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;  // overdue
    char message = 0;
    if (ReadRetrying(from_run, &message) != 1) _exit(0);  // the run is gone
    if (message == kStartUpDone) {
      (void)!write(to_run, &kCarryOn, 1);
      _exit(0);
    }
    if (message == kStopCame && !deadline_ns) deadline_ns = MonotonicNs() + grace.count() * 1000000;
  }
  end_run();
  (void)!write(to_run, &kRunEnded, 1);
  if (getppid() == run) kill(run, SIGUSR1);
  _exit(0);
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&set_);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
  struct sigaction action {};
  action.sa_handler = OnStartUpStop;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
  if (thread_.joinable()) {
    finished_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  } else {
    StopGuard();
  }
}

bool StopSignals::requested() const { return requested_ || start_up_stop; }

void StopSignals::GuardStartUp(std::function<void()> end_run, int status) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0) return;
  if (pipe2(from, O_CLOEXEC) != 0) {
    close(to[0]);
    close(to[1]);
    return;
  }
  std::chrono::milliseconds grace;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    grace = grace_;
  }
  const pid_t run = getpid();
  const pid_t guard = fork();
  if (guard == 0) {
    // The guard never takes a stop itself (one sent to the whole process group).
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    close(to[1]);
    close(from[0]);
    // Nor does it keep the run's standard input and output open for their readers.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    Guard(to[0], from[1], run, end_run, grace);
  }
  close(to[0]);
  close(from[1]);
  if (guard < 0) {
    close(to[1]);
    close(from[0]);
    return;
  }
  guard_ = guard;
  fcntl(from[0], F_SETFL, fcntl(from[0], F_GETFL) | O_NONBLOCK);
  ended_status = status;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set_, &old);
  from_guard = from[0];
  to_guard = to[1];
  // A stop that came before the guard existed is its first news.
  if (start_up_stop) (void)!write(to[1], &kStopCame, 1);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void StopSignals::StopGuard() {
  if (guard_ < 0) return;
  // The handler must not take the guard's answer meant for this thread.
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  const int to = to_guard.exchange(-1);
  const int from = from_guard.exchange(-1);
  (void)!write(to, &kStartUpDone, 1);
  // The guard answers once it has read that; if it ended the run first, so be it.
  fcntl(from, F_SETFL, fcntl(from, F_GETFL) & ~O_NONBLOCK);
  char answer = 0;
  const bool ended = ReadRetrying(from, &answer) == 1 && answer == kRunEnded;
  if (ended) _exit(ended_status.load());
  close(to);
  close(from);
  while (waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_ = -1;
}

void StopSignals::EndStartUp() {
  // From here on the signals wait for the thread; one that comes meanwhile waits too.
  StopGuard();
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  if (start_up_stop) requested_ = true;
  thread_ = std::thread([this] { Loop(); });
}

void StopSignals::Loop() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> overdue_at;
  if (requested_) {
    // The grace runs from the first stop signal, which came during the start-up.
    const long long waited_ns = MonotonicNs() - first_stop_ns.load();
    std::lock_guard<std::mutex> lock(mutex_);
    overdue_at = Clock::now() + grace_ - std::chrono::nanoseconds(waited_ns);
  }
  for (;;) {
    int signal = 0;
    if (overdue_at) {
      const auto left = *overdue_at - Clock::now();
      if (left <= Clock::duration::zero()) {
        overdue_at.reset();
        std::function<void()> overdue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          overdue = overdue_;
        }
        if (!finished_ && overdue) overdue();
        continue;
      }
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
      signal = sigtimedwait(&set_, nullptr, &timeout);
      if (signal < 0) continue;  // the time is up, or interrupted
    } else if (sigwait(&set_, &signal) != 0) {
      continue;
    }
    if (finished_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requested_) overdue_at = Clock::now() + grace_;
    requested_ = true;
    if (pipeline_ != nullptr) pipeline_->Stop();
  }
}

void StopSignals::Attach(Pipeline* pipeline) {
  std::lock_guard<std::mutex> lock(mutex_);
  pipeline_ = pipeline;
  if (requested_ && pipeline_ != nullptr) pipeline_->Stop();
}

void StopSignals::SetOverdueAction(std::function<void()> action, std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> lock(mutex_);
  overdue_ = std::move(action);
  grace_ = grace;
}

}  // namespace kx::engine
