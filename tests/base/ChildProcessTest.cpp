// Running another program as a child process: its descriptors, its signals, its
// process group, a program that cannot be run, its end and its reaping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

kx::ChildCommand Shell(const std::string& script, bool capture_error = false) {
  kx::ChildCommand command;
  command.program = "/bin/sh";
  command.arguments = {"sh", "-c", script};
  command.capture_error = capture_error;
  return command;
}

// Everything on a non-blocking read end until its last writer has closed it.
std::string ReadToEnd(int fd) {
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got > 0) {
      text.append(block, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return text;
    } else if (errno == EAGAIN) {
      pollfd readable = {fd, POLLIN, 0};
      if (poll(&readable, 1, 10000) <= 0) return text + "<timeout>";
    } else if (errno != EINTR) {
      return text + "<error>";
    }
  }
}

// The first line of the output, waiting for it.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (got == 0) {
      return line;
    } else if (errno == EAGAIN) {
      pollfd readable = {fd, POLLIN, 0};
      if (poll(&readable, 1, 10000) <= 0) return line + "<timeout>";
    } else if (errno != EINTR) {
      return line + "<error>";
    }
  }
}

bool Exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

bool GoneWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Exists(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(ChildProcess, OutputAndErrorOnPipesAndTheExitStatus) {
  kx::ChildProcess child = kx::SpawnChild(Shell("echo 'out put'; echo err >&2; exit 3", true));
  ASSERT_TRUE(child.Runs()) << child.error;
  EXPECT_EQ(ReadToEnd(child.output_fd), "out put\n");
  EXPECT_EQ(ReadToEnd(child.error_fd), "err\n");
  EXPECT_TRUE(kx::WaitForChildEnd(child, 10s));
  const int status = kx::ReapChild(child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(child.pid, 0);
  EXPECT_EQ(child.output_fd, -1);
  EXPECT_EQ(child.error_fd, -1);
  EXPECT_EQ(child.end_fd, -1);
}

TEST(ChildProcess, ArgumentsArePassedAsTheyAre) {
  const std::vector<std::string> awkward = {"a b", "", "\"quoted\"", "semi;colon", "$HOME", "non-utf8 \xff\xfe"};
  kx::ChildCommand command = Shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  command.arguments.push_back("name");
  command.arguments.insert(command.arguments.end(), awkward.begin(), awkward.end());
  kx::ChildProcess child = kx::SpawnChild(command);
  ASSERT_TRUE(child.Runs());
  std::string expected;
  for (const std::string& argument : awkward) expected += "[" + argument + "]";
  EXPECT_EQ(ReadToEnd(child.output_fd), expected);
  kx::ReapChild(child);
}

TEST(ChildProcess, LeadsAGroupOfItsOwnWithInputFromDevNull) {
  kx::ChildProcess child = kx::SpawnChild(Shell("cut -d' ' -f5 /proc/$$/stat; readlink /proc/$$/fd/0; "
                                                "read line && echo read-something || echo end-of-input"));
  ASSERT_TRUE(child.Runs());
  EXPECT_EQ(ReadToEnd(child.output_fd), std::to_string(child.pid) + "\n/dev/null\nend-of-input\n");
  EXPECT_NE(getpgid(0), child.pid);
  kx::ReapChild(child);
}

TEST(ChildProcess, StandardErrorIsOursUnlessCaptured) {
  kx::ChildProcess child = kx::SpawnChild(Shell("readlink /proc/$$/fd/2"));
  ASSERT_TRUE(child.Runs());
  EXPECT_EQ(child.error_fd, -1);
  char ours[4096] = {};
  ASSERT_GT(readlink("/proc/self/fd/2", ours, sizeof ours - 1), 0);
  EXPECT_EQ(ReadToEnd(child.output_fd), std::string(ours) + "\n");
  kx::ReapChild(child);
}

// The caller ignores SIGPIPE and SIGUSR1, handles SIGTERM and blocks SIGUSR2, as a
// window does: the program gets every signal at its default, none ignored or blocked.
TEST(ChildProcess, SignalsAreAtTheirDefaultsAndNoneIsBlocked) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handle = {};
  handle.sa_handler = [](int) {};
  struct sigaction saved_pipe, saved_usr1, saved_term;
  sigaction(SIGPIPE, &ignore, &saved_pipe);
  sigaction(SIGUSR1, &ignore, &saved_usr1);
  sigaction(SIGTERM, &handle, &saved_term);
  sigset_t usr2, saved_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, &saved_mask);

  kx::ChildCommand command;
  command.program = "/bin/grep";  // exec'd directly, so /proc/self is the program itself
  command.arguments = {"grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status"};
  kx::ChildProcess child = kx::SpawnChild(command);

  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
  sigaction(SIGUSR1, &saved_usr1, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);

  ASSERT_TRUE(child.Runs());
  EXPECT_EQ(ReadToEnd(child.output_fd), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  kx::ReapChild(child);
}

TEST(ChildProcess, InheritsNoOtherDescriptorOfOurs) {
  // Opened without close-on-exec, as a library might.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  const std::string fd = std::to_string(leaky);
  // The program lists its own descriptors: the three standard ones and the one it
  // reads the list through. (A shell's pipeline would show the shell's own pipes
  // for as long as it takes to close them.)
  kx::ChildProcess child = kx::SpawnChild(Shell("exec ls /proc/self/fd"));
  close(leaky);
  ASSERT_TRUE(child.Runs());
  EXPECT_EQ(ReadToEnd(child.output_fd), "0\n1\n2\n3\n");
  kx::ReapChild(child);
}

TEST(ChildProcess, TellsWhyAProgramCannotBeRun) {
  const std::string dir = kxtest::MakeTempDir("programs");
  kxtest::WriteFile(dir + "/not-executable", "#!/bin/sh\necho hello\n");
  chmod((dir + "/not-executable").c_str(), 0644);
  kxtest::WriteFile(dir + "/plain-file", "x");
  const struct {
    std::string program;
    int error;
    const char* reason;
  } cases[] = {
      {dir + "/missing", ENOENT, "No such file or directory"},
      {dir + "/plain-file/program", ENOTDIR, "Not a directory"},
      {dir + "/not-executable", EACCES, "Permission denied"},
      {dir, EACCES, "Permission denied"},
  };
  for (const auto& c : cases) {
    kx::ChildCommand command;
    command.program = c.program;
    command.capture_error = true;
    command.cannot_run_message = "cannot run " + c.program + ": ";
    kx::ChildProcess child = kx::SpawnChild(command);
    ASSERT_GT(child.pid, 0) << c.program;
    EXPECT_FALSE(child.Runs()) << c.program;
    EXPECT_EQ(child.error, c.error) << c.program;
    EXPECT_EQ(ReadToEnd(child.error_fd), command.cannot_run_message + c.reason + "\n");
    EXPECT_EQ(ReadToEnd(child.output_fd), "");
    const int status = kx::ReapChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << c.program << " " << status;
  }
  // Without a message the child says nothing.
  kx::ChildCommand quiet;
  quiet.program = dir + "/missing";
  quiet.capture_error = true;
  kx::ChildProcess child = kx::SpawnChild(quiet);
  EXPECT_EQ(child.error, ENOENT);
  EXPECT_EQ(ReadToEnd(child.error_fd), "");
  kx::ReapChild(child);
}

// The child stays a zombie until it is reaped, so its group's id is not free to be
// taken by another process while the group may still be signalled.
TEST(ChildProcess, EndsWithoutBeingReapedUntilReapChild) {
  kx::ChildProcess child = kx::SpawnChild(Shell("exit 5"));
  ASSERT_TRUE(child.Runs());
  const pid_t pid = child.pid;
  ASSERT_TRUE(kx::WaitForChildEnd(child, 10s));
  if (child.end_fd >= 0) {
    pollfd end = {child.end_fd, POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 0), 1);
  }
  EXPECT_TRUE(kx::ChildEnded(child));
  EXPECT_TRUE(kx::ChildEnded(child));  // asking again does not reap it
  siginfo_t info = {};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, pid);
  const int status = kx::ReapChild(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, WaitingForARunningChildTimesOut) {
  kx::ChildProcess child = kx::SpawnChild(Shell("exec sleep 30"));
  ASSERT_TRUE(child.Runs());
  EXPECT_FALSE(kx::WaitForChildEnd(child, 50ms));
  EXPECT_FALSE(kx::ChildEnded(child));
  kx::SignalChildGroup(child, SIGKILL);
  const int status = kx::ReapChild(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A signal to the group reaches what the program started, and it alone: we are not
// in the group.
TEST(ChildProcess, ASignalToTheGroupReachesWhatTheProgramStarted) {
  kx::ChildProcess child = kx::SpawnChild(Shell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child.Runs());
  const pid_t grandchild = static_cast<pid_t>(std::atoi(ReadLine(child.output_fd).c_str()));
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(getpgid(grandchild), child.pid);
  kx::SignalChildGroup(child, SIGTERM);
  EXPECT_TRUE(kx::WaitForChildEnd(child, 10s));
  const int status = kx::ReapChild(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(GoneWithin(grandchild, 10s));
  // Once reaped there is nothing to signal.
  kx::SignalChildGroup(child, SIGKILL);
}

// Should the thread that started it end without ending it (a crash of the window),
// the program goes too.
TEST(ChildProcess, EndsWhenTheThreadThatStartedItDies) {
  pid_t pid = 0;
  std::thread starter([&pid] {
    kx::ChildProcess child = kx::SpawnChild(Shell("exec sleep 30"));
    pid = child.pid;
    // Left running: only the descriptors are closed.
    for (int fd : {child.output_fd, child.end_fd})
      if (fd >= 0) close(fd);
  });
  starter.join();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Everything the child uses is made before the fork: while other threads allocate
// all the time (and so hold the allocator's locks at many a fork), every start runs.
TEST(ChildProcess, StartsWhileOtherThreadsAllocate) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> allocators;
  for (int i = 0; i < 2; ++i)
    allocators.emplace_back([&stop] {
      while (!stop.load()) {
        std::vector<std::string> garbage(64, std::string(200, 'x'));
        garbage.clear();
      }
    });
  int ran = 0;
  for (int i = 0; i < 30; ++i) {
    kx::ChildCommand command;
    command.program = "/bin/true";
    kx::ChildProcess child = kx::SpawnChild(command);
    if (child.Runs() && kx::WaitForChildEnd(child, 10s)) ++ran;
    kx::SignalChildGroup(child, SIGKILL);
    kx::ReapChild(child);
  }
  stop = true;
  for (std::thread& allocator : allocators) allocator.join();
  EXPECT_EQ(ran, 30);
}

}  // namespace
