// Running the updater program: its process group, its signals, its output, its end
// and a stop, with stand-in updaters written as shell scripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "UpdaterProcess.h"

using namespace std::chrono_literals;

namespace {

std::string Script(const std::string& body) {
  const std::string path = kxtest::MakeTempDir("updater") + "/updater";
  kxtest::WriteFile(path, "#!/bin/sh\n" + body);
  EXPECT_EQ(chmod(path.c_str(), 0755), 0);
  return path;
}

// The lines an updater wrote, collected from the thread that runs it.
class Lines {
 public:
  std::function<void(std::string_view)> Collector() {
    return [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The value of the first line "KEY VALUE", waiting up to `timeout` for it; empty
  // when none came.
  std::string WaitFor(const std::string& key, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      for (const std::string& line : Get())
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

pid_t AsPid(const std::string& text) { return text.empty() ? 0 : static_cast<pid_t>(std::stol(text)); }

std::atomic<int> usr1_received{0};
void CountUsr1(int) { ++usr1_received; }

}  // namespace

TEST(RunUpdater, HandsOverEveryLineInOrderAndKeepsTheExitStatus) {
  const std::string program = Script("printf 'one\\ntwo\\r\\n\\nlast without newline'\nexit 3\n");
  UpdaterControl control;
  Lines lines;
  const UpdaterExit exit = RunUpdater(program, control, lines.Collector());
  EXPECT_EQ(exit.kind, UpdaterExit::Exited);
  EXPECT_EQ(exit.code, 3);
  EXPECT_FALSE(exit.Succeeded());
  EXPECT_EQ(lines.Get(), (std::vector<std::string>{"one", "two\r", "", "last without newline"}));
  EXPECT_TRUE(control.WaitReaped(0ms));
  EXPECT_EQ(control.Pid(), 0);
}

TEST(RunUpdater, AFloodOfLinesArrivesWholeAndInOrder) {
  const std::string program = Script("i=0\nwhile [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done\n");
  UpdaterControl control;
  Lines lines;
  const UpdaterExit exit = RunUpdater(program, control, lines.Collector());
  EXPECT_TRUE(exit.Succeeded());
  const std::vector<std::string> got = lines.Get();
  ASSERT_EQ(got.size(), 20000u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], "line " + std::to_string(i));
}

// The window ignores and handles signals of its own and may block some on the
// thread that starts the updater; none of it reaches the updater. Nor does any
// descriptor of the window's but its standard error.
TEST(RunUpdater, StartsTheUpdaterInAGroupOfItsOwnWithDefaultSignalsAndNothingElseOpen) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_term = {}, saved_pipe = {}, saved_int = {};
  sigaction(SIGTERM, &ignore, &saved_term);
  sigaction(SIGPIPE, &ignore, &saved_pipe);
  sigaction(SIGINT, &ignore, &saved_int);
  sigset_t usr1, saved_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask);
  const int inherited_fd = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 50);
  ASSERT_GE(inherited_fd, 50);

  const std::string program = Script(
      "echo \"pid $$\"\n"
      "echo \"group $(cut -d' ' -f5 /proc/$$/stat)\"\n"
      "echo \"ignored $(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\"\n"
      "echo \"blocked $(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\"\n"
      "echo \"input $(readlink /proc/$$/fd/0)\"\n"
      "echo \"output $(readlink /proc/$$/fd/1)\"\n"
      "if [ -e /proc/$$/fd/" + std::to_string(inherited_fd) + " ]; then echo 'inherited yes'; else echo 'inherited no'; fi\n");
  UpdaterControl control;
  Lines lines;
  const UpdaterExit exit = RunUpdater(program, control, lines.Collector());

  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
  close(inherited_fd);

  EXPECT_TRUE(exit.Succeeded());
  const std::string pid = lines.WaitFor("pid", 0ms);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(lines.WaitFor("group", 0ms), pid);
  EXPECT_EQ(lines.WaitFor("ignored", 0ms), "0000000000000000");
  EXPECT_EQ(lines.WaitFor("blocked", 0ms), "0000000000000000");
  EXPECT_EQ(lines.WaitFor("input", 0ms), "/dev/null");
  EXPECT_EQ(lines.WaitFor("output", 0ms).rfind("pipe:", 0), 0u) << lines.WaitFor("output", 0ms);
  EXPECT_EQ(lines.WaitFor("inherited", 0ms), "no");
}

TEST(RunUpdater, AStopEndsTheUpdaterAndWhatItStarted) {
  const std::string program = Script("sleep 1000 &\necho \"child $!\"\necho \"pid $$\"\nwait\necho 'not stopped'\n");
  UpdaterControl control;
  Lines lines;
  auto run = std::async(std::launch::async, [&] { return RunUpdater(program, control, lines.Collector()); });
  const pid_t updater = AsPid(lines.WaitFor("pid", 10s));
  const pid_t child = AsPid(lines.WaitFor("child", 0ms));
  ASSERT_GT(updater, 0);
  ASSERT_GT(child, 0);
  EXPECT_EQ(control.Pid(), updater);
  EXPECT_FALSE(control.EndRequested());

  control.Signal(SIGTERM);
  EXPECT_TRUE(control.EndRequested());
  if (run.wait_for(10s) != std::future_status::ready) {
    kill(updater, SIGKILL);  // lets the wait end, so that the test can fail instead of hanging
    kill(child, SIGKILL);
    FAIL() << "the stopped updater was waited for on and on";
  }
  const UpdaterExit exit = run.get();
  EXPECT_EQ(exit.kind, UpdaterExit::Signalled);
  EXPECT_EQ(exit.code, SIGTERM);
  EXPECT_TRUE(kxtest::WaitUntilGone(updater, 3s));
  EXPECT_TRUE(kxtest::WaitUntilGone(child, 3s)) << "the updater's child outlived the stop";
  for (pid_t left : {updater, child})
    if (!kxtest::ProcessGone(left)) kill(left, SIGKILL);
  EXPECT_EQ(control.Pid(), 0);
  for (const std::string& line : lines.Get()) EXPECT_NE(line, "not stopped");
}

// The updater's own end ends the update, even while something it started keeps its
// output open: that is killed with its group, not waited for.
TEST(RunUpdater, TheUpdatersOwnEndEndsTheWait) {
  const std::string program = Script("(sleep 1000; echo late) &\necho \"child $!\"\necho done\n");
  UpdaterControl control;
  Lines lines;
  auto run = std::async(std::launch::async, [&] { return RunUpdater(program, control, lines.Collector()); });
  const pid_t child = AsPid(lines.WaitFor("child", 10s));
  ASSERT_GT(child, 0);
  if (run.wait_for(20s) != std::future_status::ready) {
    kill(child, SIGKILL);  // lets the wait end, so that the test can fail instead of hanging
    FAIL() << "the updater's end was not seen while its child held its output open";
  }
  const UpdaterExit exit = run.get();
  EXPECT_TRUE(exit.Succeeded());
  EXPECT_EQ(lines.Get(), (std::vector<std::string>{"child " + std::to_string(child), "done"}));
  EXPECT_TRUE(kxtest::WaitUntilGone(child, 3s)) << "what the updater left behind was not killed";
  if (!kxtest::ProcessGone(child)) kill(child, SIGKILL);
}

TEST(RunUpdater, AStopBeforeTheStartStartsNothing) {
  const std::string dir = kxtest::MakeTempDir("never");
  const std::string program = Script("touch '" + dir + "/started'\necho started\n");
  UpdaterControl control;
  control.Signal(SIGTERM);
  Lines lines;
  const UpdaterExit exit = RunUpdater(program, control, lines.Collector());
  EXPECT_EQ(exit.kind, UpdaterExit::Signalled);
  EXPECT_EQ(exit.code, SIGTERM);
  EXPECT_TRUE(lines.Get().empty());
  EXPECT_TRUE(kxtest::DirectoryEntries(dir).empty());
  EXPECT_TRUE(control.WaitReaped(0ms));
}

// A signal asked for when there is no updater (before one was started, after it
// was reaped) goes nowhere: above all not to the process group of the window.
TEST(RunUpdater, ASignalWithoutAnUpdaterReachesNoOne) {
  struct sigaction count = {};
  count.sa_handler = CountUsr1;
  struct sigaction saved = {};
  sigaction(SIGUSR1, &count, &saved);
  usr1_received = 0;

  UpdaterControl before;
  before.Signal(SIGUSR1);
  UpdaterControl after;
  Lines lines;
  EXPECT_TRUE(RunUpdater(Script("echo hello\n"), after, lines.Collector()).Succeeded());
  after.Signal(SIGUSR1);
  after.Signal(SIGKILL);
  std::this_thread::sleep_for(100ms);
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(usr1_received.load(), 0);
  EXPECT_EQ(lines.Get(), std::vector<std::string>{"hello"});
}

TEST(RunUpdater, TellsAMissingUpdaterFromOneThatCannotRun) {
  const std::string dir = kxtest::MakeTempDir("programs");
  kxtest::WriteFile(dir + "/not-executable", "#!/bin/sh\necho hello\n");
  chmod((dir + "/not-executable").c_str(), 0644);
  kxtest::WriteFile(dir + "/plain-file", "x");
  const struct {
    std::string program;
    UpdaterExit::Kind kind;
  } cases[] = {
      {dir + "/missing", UpdaterExit::NotFound},
      {dir + "/missing-dir/updater", UpdaterExit::NotFound},
      {dir + "/plain-file/updater", UpdaterExit::NotFound},  // a file where a directory should be
      {dir + "/not-executable", UpdaterExit::CannotRun},
      {dir, UpdaterExit::CannotRun},  // a directory
  };
  for (const auto& c : cases) {
    UpdaterControl control;
    Lines lines;
    const UpdaterExit exit = RunUpdater(c.program, control, lines.Collector());
    EXPECT_EQ(exit.kind, c.kind) << c.program;
    EXPECT_FALSE(exit.Succeeded()) << c.program;
    EXPECT_TRUE(lines.Get().empty()) << c.program;
    EXPECT_TRUE(control.WaitReaped(0ms)) << c.program;
    if (c.kind == UpdaterExit::CannotRun) {
      EXPECT_NE(exit.reason.find("Permission denied"), std::string::npos) << exit.reason;
    }
  }
}
