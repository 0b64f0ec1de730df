// The resident engine as a user meets it through the window: checks in a row served
// by one engine, a base added between them, Stop during a check, and an engine killed
// during one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "ScanRun.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

using kxtest::Eicar;
using kxtest::Idle;

bool IsEngine(const std::string& pid) {
  return kxtest::ReadFile("/proc/" + pid + "/cmdline").rfind(std::string("korvex\0--engine\0", 16), 0) == 0;
}

pid_t ParentOf(const std::string& pid) {
  const std::string stat = kxtest::ReadFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return static_cast<pid_t>(parent);
}

std::string MountNamespace(const std::string& pid) {
  char link[64] = {};
  return readlink(("/proc/" + pid + "/ns/mnt").c_str(), link, sizeof link - 1) > 0 ? link : "";
}

// The engine (a process "korvex --engine DIR" whose parent is none) and its jobs
// (its children), in this sandbox.
pid_t TheEngine() {
  std::vector<pid_t> found;
  const std::string sandbox = MountNamespace("self");
  for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos || !IsEngine(entry)) continue;
    if (MountNamespace(entry) != sandbox) continue;
    if (IsEngine(std::to_string(ParentOf(entry)))) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(entry));
    if (!kxtest::ProcessGone(pid)) found.push_back(pid);
  }
  return found.size() == 1 ? found[0] : 0;
}

std::vector<pid_t> JobsOf(pid_t engine) {
  std::vector<pid_t> jobs;
  for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(entry));
    if (ParentOf(entry) == engine && !kxtest::ProcessGone(pid)) jobs.push_back(pid);
  }
  return jobs;
}

void Check() {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 60s)) << "the check did not end";
  while (gtk_events_pending()) gtk_main_iteration();
}

std::string Hex(const std::string& text) {
  std::string hex;
  for (unsigned char c : text) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

class ResidentEngineWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    unsetenv("XDG_RUNTIME_DIR");
    kxtest::WriteFile("/win/downloads/eicar.com", Eicar());
    kxtest::WriteFile("/win/work/eicar.com", Eicar());
    ASSERT_TRUE(kxtest::Shell("cd /win/work && zip -q ../inner.zip eicar.com && cd / && rm -rf /win/work"));
    kxtest::WriteFile("/win/marked.bin", "bytes before " + marker_ + " and after\n");
    // Enough files for a check that lasts a while (the engine takes some 20 µs for a
    // small file): the default targets are the entries of /win/ at the start.
    for (int i = 0; i < 30000; ++i) kxtest::WriteFile("/win/many/f" + std::to_string(i) + ".txt", "x\n");
    int argc = 1;
    char name[] = "KorvexGUI_Unix";
    char* args[] = {name, nullptr};
    char** argv = args;
    ASSERT_EQ(StartUp(&argc, &argv, window_), StartUpResult::Ok);
  }
  // Starts a check and waits until the engine runs its job.
  pid_t StartAndWaitForTheJob(pid_t engine) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    kxtest::RunMainLoopUntil([&] { return !JobsOf(engine).empty(); }, 30s);
    const std::vector<pid_t> jobs = JobsOf(engine);
    kxtest::RunMainLoopUntil([] { return false; }, 100ms);
    // Still under way: a check that is over stops nothing and fails nothing.
    EXPECT_FALSE(Idle());
    EXPECT_EQ(JobsOf(engine), jobs);
    return jobs.size() == 1 ? jobs[0] : 0;
  }

  const std::string marker_ = "KORVEX-WINDOW-MARKER-0123456789";
  KxGladeInit window_;
};

TEST_F(ResidentEngineWindow, ChecksInARowShareOneEngineAndTheSecondSeesANewBase) {
  ASSERT_NO_FATAL_FAILURE(Check());
  const std::vector<std::string> first = kxtest::ResultTreeRows();
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  EXPECT_NE(std::find(first.begin(), first.end(), "  eicar.com | infected with Eicar-Test-Signature"), first.end())
      << ::testing::PrintToString(first);
  ASSERT_NO_FATAL_FAILURE(Check());
  EXPECT_EQ(kxtest::ResultTreeRows(), first);
  EXPECT_EQ(TheEngine(), engine);

  // The updater's way: a new base in the user's tree of bases.
  kxtest::WriteFile(std::string(getenv("HOME")) + "/.korvex/local-bases/marker.ndb.vdb",
                    "Test.Window.Marker:0:*:" + Hex(marker_) + "\n");
  ASSERT_NO_FATAL_FAILURE(Check());
  const std::vector<std::string> rows = kxtest::ResultTreeRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "marked.bin | infected with Test.Window.Marker"), rows.end())
      << ::testing::PrintToString(rows);
  EXPECT_EQ(*static_cast<const std::int32_t*>(getMainConf()._GetValue("TotalVirusRecord")), 2);
  EXPECT_EQ(TheEngine(), engine);
}

TEST_F(ResidentEngineWindow, StopEndsTheEnginesJob) {
  ASSERT_NO_FATAL_FAILURE(Check());
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  const pid_t job = StartAndWaitForTheJob(engine);
  ASSERT_NE(job, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(kxtest::RunMainLoopUntil(Idle, 10s));
  EXPECT_TRUE(kxtest::WaitUntilGone(job, 1000ms)) << "the job outlived the stop";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1900ms) << "ended by the kill timer, not by the stop";
  EXPECT_EQ(TheEngine(), engine);
}

TEST_F(ResidentEngineWindow, AnEngineKilledDuringACheckFailsItInTheOpen) {
  ASSERT_NO_FATAL_FAILURE(Check());
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  const pid_t job = StartAndWaitForTheJob(engine);
  ASSERT_NE(job, 0);
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  EXPECT_TRUE(kxtest::RunMainLoopUntil(Idle, 10s));
  while (gtk_events_pending()) gtk_main_iteration();
  const std::string status_bar = kxtest::StatusBarText();
  EXPECT_NE(status_bar.find("korvex: the check failed: the resident engine ended in the middle of it"),
            std::string::npos)
      << status_bar;
  // The next check starts a new engine and finds what is there.
  ASSERT_NO_FATAL_FAILURE(Check());
  const pid_t fresh = TheEngine();
  EXPECT_NE(fresh, 0);
  EXPECT_NE(fresh, engine);
  const std::vector<std::string> rows = kxtest::ResultTreeRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "downloads/eicar.com | infected with Eicar-Test-Signature"),
            rows.end())
      << ::testing::PrintToString(rows);
}

}  // namespace
