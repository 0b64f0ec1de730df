#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "FileIO.h"

namespace kx {

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A descriptor of ours that the child moves onto 0, 1 or 2 must not be one of those
// itself (a process started with one of them closed hands it out again), or moving
// one would overwrite another.
bool AboveStandardDescriptors(int& fd) {
  if (fd > STDERR_FILENO) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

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

// Everything the child uses, made before the fork.
struct ChildPlan {
  const ChildCommand& command;
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  pid_t parent = 0;
  long max_fd = 0;
  int null_fd = -1;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int exec_status[2] = {-1, -1};  // the errno of a failed exec; closed by a successful one

  explicit ChildPlan(const ChildCommand& c) : command(c), arguments(c.arguments) {
    if (arguments.empty()) arguments.push_back(c.program);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    parent = getpid();
    max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0) max_fd = 1024;
  }
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;
  ~ChildPlan() {
    for (int* fd : {&null_fd, &out[0], &out[1], &err[0], &err[1], &exec_status[0], &exec_status[1]}) CloseFd(*fd);
  }

  // Returns 0, or the errno of what failed.
  int MakeDescriptors() {
    null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return errno;
    // Close-on-exec: the program inherits only its standard descriptors, and no other
    // child started meanwhile keeps a write end, so each pipe ends with the last
    // writer of its own child.
    if (pipe2(out, O_CLOEXEC) != 0) return errno;
    if (command.capture_error && pipe2(err, O_CLOEXEC) != 0) return errno;
    if (pipe2(exec_status, O_CLOEXEC) != 0) return errno;
    for (int* fd : {&null_fd, &out[1], &err[1], &exec_status[1]})
      if (*fd >= 0 && !AboveStandardDescriptors(*fd)) return errno;
    return 0;
  }

  // In the child: only async-signal-safe calls from here on.
  [[noreturn]] void RunInChild() const {
    // No handler of ours may run while the dispositions are reset.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // A group of its own: the terminal's Ctrl+C no longer reaches it with us, and a
    // signal to the group reaches whatever it starts.
    setpgid(0, 0);
    // An ignored signal stays ignored across exec (a handled one does not): the window
    // ignores SIGPIPE, and a child that inherited that would write on into a pipe
    // nobody reads.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
      sigaction(signal_number, &default_action, nullptr);  // those the C library keeps refuse, harmlessly
    }
    // Should the thread that started it die without ending it (killed, crashed), it
    // goes too; if that has already happened, it does not start.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(null_fd, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (err[1] >= 0) dup2(err[1], STDERR_FILENO);
    // Descriptors that others opened without close-on-exec (libraries, the toolkit)
    // stay ours.
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (long fd = STDERR_FILENO + 1; fd < max_fd; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execv(command.program.c_str(), argv.data());

    const int reason_number = errno;
    WriteAll(exec_status[1], std::string_view(reinterpret_cast<const char*>(&reason_number), sizeof reason_number));
    if (!command.cannot_run_message.empty()) {
      // The untranslated text: translating could allocate or lock.
      const char* reason = strerrordesc_np(reason_number);
      WriteAll(STDERR_FILENO, command.cannot_run_message);
      if (reason != nullptr) WriteAll(STDERR_FILENO, std::string_view(reason, std::strlen(reason)));
      WriteAll(STDERR_FILENO, "\n");
    }
    _exit(127);
  }
};

// The errno of a failed exec, 0 when the program runs.
int ReadExecStatus(int fd) {
  int reason_number = 0;
  std::size_t got = 0;
  while (got < sizeof reason_number) {
    const ssize_t n = read(fd, reinterpret_cast<char*>(&reason_number) + got, sizeof reason_number - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof reason_number ? reason_number : 0;
}

}  // namespace

ChildProcess SpawnChild(const ChildCommand& command) {
  ChildProcess process;
  ChildPlan plan(command);
  if (const int failed = plan.MakeDescriptors()) {
    process.error = failed;
    return process;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    process.error = errno;
    return process;
  }
  if (pid == 0) plan.RunInChild();
  // Both sides set the group, so it exists whichever runs first.
  setpgid(pid, pid);
  CloseFd(plan.out[1]);
  CloseFd(plan.err[1]);
  CloseFd(plan.exec_status[1]);
  process.pid = pid;
  process.error = ReadExecStatus(plan.exec_status[0]);
  std::swap(process.output_fd, plan.out[0]);
  std::swap(process.error_fd, plan.err[0]);
  for (int fd : {process.output_fd, process.error_fd})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  process.end_fd = OpenProcessDescriptor(pid);
  return process;
}

bool ChildEnded(const ChildProcess& process) {
  if (process.pid <= 0) return true;
  siginfo_t info = {};
  // WNOWAIT: the child stays a zombie, its id and its group's id still taken.
  if (waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == process.pid;
}

bool WaitForChildEnd(const ChildProcess& process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ChildEnded(process)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (process.end_fd >= 0) {
      pollfd end = {process.end_fd, POLLIN, 0};
      poll(&end, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

void SignalChildGroup(const ChildProcess& process, int signal_number) {
  if (process.pid > 0) kill(-process.pid, signal_number);
}

int ReapChild(ChildProcess& process) {
  int status = 0;
  if (process.pid > 0) {
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  process.pid = 0;
  CloseFd(process.output_fd);
  CloseFd(process.error_fd);
  CloseFd(process.end_fd);
  return status;
}

}  // namespace kx
