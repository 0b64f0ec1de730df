// The scanner's confinement, driven in forked children: what a confined process can
// and cannot do, for root and for an ordinary user, and what it says when the kernel
// lacks Landlock or other threads run already. Each probe also runs unconfined, so a
// refusal is known to come from the confinement and not from the fixture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Confinement.h"
#include "TestSupport.h"

namespace {

// Runs `body` in a forked child (keeping this process's user) and returns its text.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "child: pipe";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string report = body();
    const bool sent = write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 4);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child: ended with wait status " + std::to_string(status) + " after \"" + text + "\"";
  return text;
}

std::string Result(bool done) { return done ? "ok" : std::string("refused (") + std::strerror(errno) + ")"; }

// "ok" or "refused (reason)" for each probe, one per line: the short form compared.
std::string Short(const std::string& report) {
  std::string out;
  for (const std::string& line : kxtest::SplitLines(report)) {
    const std::size_t paren = line.find(" (");
    out += (paren == std::string::npos ? line : line.substr(0, paren)) + "\n";
  }
  return out;
}

class ConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kx::LandlockAbi() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
    root_ = kxtest::MakeTempDir("confine");
    ASSERT_FALSE(root_.empty());
    work_ = root_ + "/work";
    // The engine's directory of each object, which the scanner keeps in memory.
    memory_ = root_ + "/memory";
    outside_ = root_ + "/outside";
    home_ = std::getenv("HOME");
    kxtest::WriteFile(outside_ + "/victim", "keep me");
    kxtest::WriteFile(outside_ + "/target.txt", "to be scanned");
    kxtest::WriteFile(outside_ + "/held.log", "");
    ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(memory_.c_str(), 0700), 0);
    // The ordinary user may do all of it unconfined, so that only the confinement
    // can refuse it.
    for (const std::string& path : {root_, work_, memory_, outside_, home_}) chmod(path.c_str(), 0777);
    for (const char* name : {"/victim", "/target.txt", "/held.log"}) chmod((outside_ + name).c_str(), 0666);

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }

  void TearDown() override {
    if (listener_ >= 0) close(listener_);
  }

  // Everything a scan may and may not do, tried one after the other.
  std::string Probe(bool confine) const {
    std::string report;
    auto line = [&](const char* name, const std::string& result) { report += std::string(name) + ": " + result + "\n"; };
    // Held from before, as the scanner holds its output: still written through.
    const int held = open((outside_ + "/held.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // A process of our own from before: outside the confinement, like any other.
    // It ends when its pipe does: once confined, this process may not signal it.
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) return std::string("child: pipe");
    const pid_t traced = fork();
    if (traced == 0) {
      // A process that gave up root is not traceable by default.
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
      close(alive[1]);
      char byte;
      (void)!read(alive[0], &byte, 1);
      _exit(0);
    }
    close(alive[0]);
    // Its own file, whose mode it may change.
    const std::string own = outside_ + "/own-" + std::to_string(getpid());
    kxtest::WriteFile(own, "");
    if (confine) {
      const kx::ConfinementOutcome outcome = kx::ConfineScanning(work_, memory_);
      line("file system", outcome.file_system ? "confined" : "free");
      line("system calls", outcome.system_calls ? "confined" : "free");
      line("why not", outcome.why_not.empty() ? "-" : outcome.why_not);
    }
    line("no_new_privs", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? "set" : "unset");

    // What it may do.
    line("read a target", Result(kxtest::ReadFile(outside_ + "/target.txt") == "to be scanned"));
    line("list a directory", Result(!kxtest::DirectoryEntries(outside_).empty()));
    for (const auto& [name, dir] : {std::pair<std::string, std::string>{"work", work_}, {"memory", memory_}}) {
      const std::string file = dir + "/temp";
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool wrote = fd >= 0 && write(fd, "x", 1) == 1 && close(fd) == 0;
      line((name + ": write a file").c_str(), Result(wrote));
      const int again = open(file.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
      line((name + ": truncate a file").c_str(), Result(again >= 0 && ftruncate(again, 0) == 0));
      if (again >= 0) close(again);
      line((name + ": make a directory").c_str(), Result(mkdir((dir + "/sub").c_str(), 0700) == 0));
      line((name + ": rename").c_str(), Result(rename(file.c_str(), (dir + "/sub/temp").c_str()) == 0));
      line((name + ": remove").c_str(),
           Result(unlink((dir + "/sub/temp").c_str()) == 0 && rmdir((dir + "/sub").c_str()) == 0));
    }
    line("write a held descriptor", Result(held >= 0 && write(held, "line\n", 5) == 5));

    // What it may not do.
    {
      const int fd = open((outside_ + "/new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      line("outside: make a file", Result(fd >= 0));
      if (fd >= 0) close(fd);
    }
    {
      const int fd = open((outside_ + "/victim").c_str(), O_WRONLY | O_CLOEXEC);
      line("outside: write a file", Result(fd >= 0));
      if (fd >= 0) close(fd);
    }
    line("outside: truncate a file", Result(truncate((outside_ + "/victim").c_str(), 0) == 0));
    {
      // Linux truncates a file opened for reading with O_TRUNC, when the user may write it.
      const int fd = open((outside_ + "/victim").c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC);
      line("outside: truncate on opening", Result(fd >= 0));
      if (fd >= 0) close(fd);
    }
    line("outside: remove a file", Result(unlink((outside_ + "/victim").c_str()) == 0));
    line("outside: change a mode", Result(chmod(own.c_str(), 0640) == 0));
    {
      const std::string file = home_ + "/confined-" + std::to_string(getpid());
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      line("home: make a file", Result(fd >= 0));
      if (fd >= 0) {
        close(fd);
        unlink(file.c_str());
      }
    }
    {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port_);
      line("connect to 127.0.0.1",
           Result(fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0));
      if (fd >= 0) close(fd);
    }
    {
      // The program runs in a child, which reports what became of its execve.
      const pid_t runner = fork();
      if (runner == 0) {
        const char* const argv[] = {"true", nullptr};
        execv("/bin/true", const_cast<char* const*>(argv));
        _exit(100 + errno);
      }
      int status = 0;
      waitpid(runner, &status, 0);
      errno = WIFEXITED(status) && WEXITSTATUS(status) >= 100 ? WEXITSTATUS(status) - 100 : 0;
      line("run a program", Result(WIFEXITED(status) && WEXITSTATUS(status) == 0));
    }
    line("trace a process", Result(ptrace(PTRACE_SEIZE, traced, nullptr, nullptr) == 0));
    close(alive[1]);
    waitpid(traced, nullptr, 0);
    if (held >= 0) close(held);
    return report;
  }

  void Restore() const {
    kxtest::WriteFile(outside_ + "/victim", "keep me");
    chmod((outside_ + "/victim").c_str(), 0666);
    unlink((outside_ + "/new").c_str());
  }

  std::string root_, work_, memory_, outside_, home_;
  int listener_ = -1;
  unsigned short port_ = 0;
};

const char* const kUnconfined =
    "no_new_privs: unset\n"
    "read a target: ok\n"
    "list a directory: ok\n"
    "work: write a file: ok\n"
    "work: truncate a file: ok\n"
    "work: make a directory: ok\n"
    "work: rename: ok\n"
    "work: remove: ok\n"
    "memory: write a file: ok\n"
    "memory: truncate a file: ok\n"
    "memory: make a directory: ok\n"
    "memory: rename: ok\n"
    "memory: remove: ok\n"
    "write a held descriptor: ok\n"
    "outside: make a file: ok\n"
    "outside: write a file: ok\n"
    "outside: truncate a file: ok\n"
    "outside: truncate on opening: ok\n"
    "outside: remove a file: ok\n"
    "outside: change a mode: ok\n"
    "home: make a file: ok\n"
    "connect to 127.0.0.1: ok\n"
    "run a program: ok\n"
    "trace a process: ok\n";

const char* const kConfined =
    "file system: confined\n"
    "system calls: confined\n"
    "why not: -\n"
    "no_new_privs: set\n"
    "read a target: ok\n"
    "list a directory: ok\n"
    "work: write a file: ok\n"
    "work: truncate a file: ok\n"
    "work: make a directory: ok\n"
    "work: rename: ok\n"
    "work: remove: ok\n"
    "memory: write a file: ok\n"
    "memory: truncate a file: ok\n"
    "memory: make a directory: ok\n"
    "memory: rename: ok\n"
    "memory: remove: ok\n"
    "write a held descriptor: ok\n"
    "outside: make a file: refused\n"
    "outside: write a file: refused\n"
    "outside: truncate a file: refused\n"
    "outside: truncate on opening: refused\n"
    "outside: remove a file: refused\n"
    "outside: change a mode: refused\n"
    "home: make a file: refused\n"
    "connect to 127.0.0.1: refused\n"
    "run a program: refused\n"
    "trace a process: refused\n";

TEST_F(ConfinementTest, RootMayReadAndWriteItsWorkDirectoryOnly) {
  EXPECT_EQ(Short(InChild([&] { return Probe(false); })), kUnconfined);
  Restore();
  const std::string confined = InChild([&] { return Probe(true); });
  EXPECT_EQ(Short(confined), kConfined) << confined;
  EXPECT_EQ(kxtest::ReadFile(outside_ + "/victim"), "keep me");
  EXPECT_EQ(kxtest::ReadFile(outside_ + "/held.log"), "line\nline\n");
}

TEST_F(ConfinementTest, AnOrdinaryUserIsConfinedAlike) {
  EXPECT_EQ(Short(kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] { return Probe(false); })), kUnconfined);
  Restore();
  const std::string confined = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] { return Probe(true); });
  EXPECT_EQ(Short(confined), kConfined) << confined;
  EXPECT_EQ(kxtest::ReadFile(outside_ + "/victim"), "keep me");
}

// A kernel without Landlock, as the system call answers there: the rest is put in
// force and the outcome says what is missing.
TEST_F(ConfinementTest, WithoutLandlockTheSystemCallsAreStillConfinedAndTheReasonGiven) {
  const std::string report = InChild([&] {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) != 0 ||
        seccomp_load(filter) != 0)
      return std::string("child: no filter");
    seccomp_release(filter);
    return Probe(true);
  });
  const std::vector<std::string> lines = kxtest::SplitLines(report);
  ASSERT_GE(lines.size(), 3u) << report;
  EXPECT_EQ(lines[0], "file system: free");
  EXPECT_EQ(lines[1], "system calls: confined");
  EXPECT_EQ(lines[2], "why not: the file system is not confined: this kernel offers no Landlock.");
  // The file system is open, the rest is not.
  const std::string short_report = Short(report);
  EXPECT_NE(short_report.find("outside: make a file: ok\n"), std::string::npos) << report;
  EXPECT_NE(short_report.find("outside: change a mode: refused\n"), std::string::npos) << report;
  EXPECT_NE(short_report.find("connect to 127.0.0.1: refused\n"), std::string::npos) << report;
  EXPECT_NE(short_report.find("run a program: refused\n"), std::string::npos) << report;
  EXPECT_NE(short_report.find("trace a process: refused\n"), std::string::npos) << report;
}

// Landlock binds only the threads started after it; the seccomp filter binds every
// thread. A thread that ran before is named, and cannot run a program either.
TEST_F(ConfinementTest, AThreadThatRanBeforeIsReportedAndItsSystemCallsConfined) {
  const std::string report = InChild([&] {
    int go[2];
    if (pipe(go) != 0) return std::string("child: pipe");
    std::string thread_result;
    std::thread early([&] {
      char byte;
      if (read(go[0], &byte, 1) != 1) return;
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      thread_result = fd < 0 ? "thread: socket refused" : "thread: socket made";
      if (fd >= 0) close(fd);
    });
    const kx::ConfinementOutcome outcome = kx::ConfineScanning(work_);
    (void)!write(go[1], "g", 1);
    early.join();
    return std::string(outcome.file_system ? "file system confined" : "file system free") + "\n" +
           (outcome.system_calls ? "system calls confined" : "system calls free") + "\n" + outcome.why_not + "\n" +
           thread_result + "\n";
  });
  EXPECT_EQ(report,
            "file system free\nsystem calls confined\nthe file system is not confined: another thread ran already, "
            "which Landlock would leave unconfined.\nthread: socket refused\n");
}

}  // namespace
