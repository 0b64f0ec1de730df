#include "ScannerProcess.h"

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

#include "ConfHolder.h"
#include "FileIO.h"
#include "SystemPaths.h"

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// In the child, before it becomes the scanner.
void ResetSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    signal(signal_number, SIG_DFL);  // those the C library keeps for itself refuse, harmlessly
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

std::vector<std::string> ScannerArguments(const std::string& target_list_file, const std::string& settings_file,
                                          const std::string& kind_switch) {
  return {"korvex", kind_switch, "-@+" + target_list_file, "-ini=" + settings_file};
}

std::string ScannerCommandLine(const std::string& target_list_file, const std::string& settings_file,
                               const std::string& kind_switch) {
  std::string line = kx::ScannerProgram;
  for (const std::string& argument : ScannerArguments(target_list_file, settings_file, kind_switch))
    line += ' ' + argument;
  return line;
}

namespace {

// Everything the child needs to become the scanner, made before the fork: a child
// of a process with other threads may not allocate memory or take a lock (another
// thread may have held one at the fork, which the child would then wait for forever).
struct ScannerExec {
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  std::string cannot_run;  // the start of the message when the program cannot be run

  ScannerExec(const std::string& target_list_file, const std::string& settings_file, const std::string& kind)
      : arguments(ScannerArguments(target_list_file, settings_file, kind)),
        cannot_run(std::string("KorvexGUI_Unix: cannot run ") + kx::ScannerProgram + ": ") {
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
  }

  // In the child: only system calls from here on.
  [[noreturn]] void Run() const {
    execv(kx::ScannerProgram, argv.data());
    // The untranslated text: translating could allocate or lock.
    const char* reason = strerrordesc_np(errno);
    kx::WriteAll(STDERR_FILENO, cannot_run);
    if (reason != nullptr) kx::WriteAll(STDERR_FILENO, std::string_view(reason, std::strlen(reason)));
    kx::WriteAll(STDERR_FILENO, "\n");
    _exit(127);
  }
};

}  // namespace

ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch) {
  ScannerProcess process;
  // Close-on-exec: the scanner inherits only its standard output and error, and the
  // parent keeps no copy of a write end, so each pipe ends when the last writer does.
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    process.error = errno;
    return process;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    process.error = errno;
    close(out[0]);
    close(out[1]);
    return process;
  }
  // The settings file is written here, not in the child (see ScannerExec).
  getMainConf().CreateIniFile(settings_file, ConfHolder::AllParts);
  const ScannerExec scanner(target_list_file, settings_file, kind_switch);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    process.error = errno;
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return process;
  }
  if (pid == 0) {
    setpgid(0, 0);
    ResetSignals();
    // In a group of its own the scanner no longer gets the terminal's Ctrl+C with
    // the window; should the window die without ending it (killed, crashed), it
    // goes too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    scanner.Run();
  }
  // Both sides set the group, so it exists whichever runs first.
  setpgid(pid, pid);
  close(out[1]);
  close(err[1]);
  for (int fd : {out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  process.pid = pid;
  process.output_fd = out[0];
  process.error_fd = err[0];
  process.end_fd = OpenProcessDescriptor(pid);
  if (process.end_fd >= 0) fcntl(process.end_fd, F_SETFD, FD_CLOEXEC);
  return process;
}

bool ScannerEnded(const ScannerProcess& process) {
  if (process.pid <= 0) return true;
  siginfo_t info = {};
  // WNOWAIT: the scanner stays a zombie, its id and its group's id still taken.
  if (waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == process.pid;
}

bool WaitForScannerEnd(const ScannerProcess& process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ScannerEnded(process)) return true;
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

void SignalScannerGroup(const ScannerProcess& process, int signal_number) {
  if (process.pid > 0) kill(-process.pid, signal_number);
}

int ReapScanner(ScannerProcess& process) {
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
