#include "UpdaterProcess.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "ScannerOutput.h"

namespace {

// What is read of the output once the updater has ended: enough for anything it
// wrote itself, and bounded should a process it left behind keep writing.
constexpr std::size_t kMaxOutputAfterEnd = 1024 * 1024;
// How often the end is looked for where the system gives no process descriptor.
constexpr int kEndPollMilliseconds = 50;

int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

bool ProcessEnded(pid_t pid) {
  siginfo_t info = {};
  // WNOWAIT: the updater stays a zombie, so its id (its group's id) stays taken
  // until KillGroupAndReap.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

// In the child, between fork and exec: only async-signal-safe calls. The window
// ignores or handles signals the updater must get at their defaults (a handler is
// reset by exec, an ignored signal is not), and a group of its own lets Stop reach
// whatever the updater starts. Should the window's thread that waits for it die
// without ending it, it goes too.
void PrepareChild(gpointer parent_pid) {
  setpgid(0, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    sigaction(signal_number, &default_action, nullptr);  // those the C library keeps refuse, harmlessly
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != *static_cast<pid_t*>(parent_pid)) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

UpdaterExit FromWaitStatus(int status) {
  UpdaterExit exit;
  if (WIFSIGNALED(status)) {
    exit.kind = UpdaterExit::Signalled;
    exit.code = WTERMSIG(status);
  } else {
    exit.kind = UpdaterExit::Exited;
    exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return exit;
}

}  // namespace

void UpdaterControl::Signal(int signal_number) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requested_signal_ == 0) requested_signal_ = signal_number;
  if (pid_ > 0 && !reaped_) kill(-pid_, signal_number);
}

bool UpdaterControl::EndRequested() const { return RequestedSignal() != 0; }

int UpdaterControl::RequestedSignal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_signal_;
}

bool UpdaterControl::WaitReaped(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return reaped_changed_.wait_for(lock, timeout, [this] { return reaped_; });
}

pid_t UpdaterControl::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reaped_ ? 0 : pid_;
}

void UpdaterControl::Started(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  pid_ = pid;
  if (requested_signal_ != 0) kill(-pid_, requested_signal_);
}

int UpdaterControl::KillGroupAndReap() {
  std::lock_guard<std::mutex> lock(mutex_);
  int status = 0;
  if (pid_ > 0 && !reaped_) {
    // The updater is a zombie: its group's id cannot have been taken by another.
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  reaped_ = true;
  reaped_changed_.notify_all();
  return status;
}

void UpdaterControl::NothingToReap() {
  std::lock_guard<std::mutex> lock(mutex_);
  reaped_ = true;
  reaped_changed_.notify_all();
}

UpdaterExit RunUpdater(const std::string& program, UpdaterControl& control,
                       const std::function<void(std::string_view line)>& on_line) {
  if (const int requested = control.RequestedSignal()) {
    // Stopped before it was started: it is not started at all, as if that signal
    // had ended it at once.
    control.NothingToReap();
    UpdaterExit exit;
    exit.kind = UpdaterExit::Signalled;
    exit.code = requested;
    return exit;
  }
  std::string program_name = program;
  gchar* argv[] = {program_name.data(), nullptr};
  pid_t parent = getpid();
  GPid pid = 0;
  gint output_fd = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, PrepareChild, &parent, &pid,
                                nullptr, &output_fd, nullptr, &error)) {
    control.NothingToReap();
    UpdaterExit exit;
    const bool missing = error->domain == G_SPAWN_ERROR &&
                         (error->code == G_SPAWN_ERROR_NOENT || error->code == G_SPAWN_ERROR_NOTDIR);
    exit.kind = missing ? UpdaterExit::NotFound : UpdaterExit::CannotRun;
    exit.reason = error->message;
    g_error_free(error);
    return exit;
  }
  control.Started(pid);
  fcntl(output_fd, F_SETFL, fcntl(output_fd, F_GETFL) | O_NONBLOCK);
  const int end_fd = OpenProcessDescriptor(pid);

  LineAssembler lines;
  char block[16384];
  // Reads what is there; false once the output has ended (or failed).
  auto read_output = [&](std::size_t* total) {
    for (;;) {
      const ssize_t got = read(output_fd, block, sizeof block);
      if (got > 0) {
        lines.Write(block, static_cast<std::size_t>(got), on_line);
        if (total != nullptr && (*total += static_cast<std::size_t>(got)) >= kMaxOutputAfterEnd) return false;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  };

  bool output_open = true;
  while (!ProcessEnded(pid)) {
    pollfd watched[2];
    nfds_t count = 0;
    if (output_open) watched[count++] = {output_fd, POLLIN, 0};
    if (end_fd >= 0) watched[count++] = {end_fd, POLLIN, 0};
    if (poll(watched, count, end_fd >= 0 ? -1 : kEndPollMilliseconds) < 0) {
      // Only an interruption is to be expected; anything else must not end the
      // update while the updater still runs.
      if (errno != EINTR) g_usleep(kEndPollMilliseconds * 1000);
      continue;
    }
    if (output_open && watched[0].revents != 0) output_open = read_output(nullptr);
  }
  // What the updater wrote before it ended is in the pipe now.
  if (output_open) {
    std::size_t total = 0;
    read_output(&total);
  }
  if (!lines.Pending().empty()) {
    const std::string last = lines.Pending();
    lines.Reset();
    on_line(last);
  }
  const int status = control.KillGroupAndReap();
  close(output_fd);
  if (end_fd >= 0) close(end_fd);
  return FromWaitStatus(status);
}
