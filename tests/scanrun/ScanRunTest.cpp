// Scanner runs end to end: the real main window in the sandbox, a scripted scanner
// installed at /opt/korvex/korvex, the Start button pressed as a user would.
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ConfHolder.h"
#include "EchoWriter.h"
#include "MainWindow.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "TargetList.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

const std::string kRecord = "/opt/korvex/record/";

std::vector<std::string> TempFiles(const char* prefix) {
  std::vector<std::string> found;
  if (DIR* dir = opendir("/tmp")) {
    while (const dirent* entry = readdir(dir))
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.push_back(entry->d_name);
    closedir(dir);
  }
  return found;
}

using kxtest::ProcessGone;
using kxtest::WaitUntilGone;

// Kills a process of the stand-in scanner that a test left behind.
void KillLeftover(pid_t pid) {
  if (pid <= 0 || ProcessGone(pid)) return;
  if (kxtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("korvex", 0) == 0) kill(pid, SIGKILL);
}

// The stand-in scanner's processes in this test's sandbox (its own mount
// namespace): scanners and whatever they started.
std::vector<pid_t> ScannerProcesses() {
  std::vector<pid_t> found;
  char own[64] = {};
  if (readlink("/proc/self/ns/mnt", own, sizeof own - 1) <= 0) return found;
  for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    char ns[64] = {};
    if (readlink(("/proc/" + entry + "/ns/mnt").c_str(), ns, sizeof ns - 1) <= 0 || std::string(ns) != own) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(entry));
    if (kxtest::ReadFile("/proc/" + entry + "/cmdline").rfind("korvex", 0) == 0 && !ProcessGone(pid))
      found.push_back(pid);
  }
  return found;
}

int OpenDescriptors() { return static_cast<int>(kxtest::DirectoryEntries("/proc/self/fd").size()); }

// The visible message windows: their main text and secondary text.
std::vector<std::pair<std::string, std::string>> MessageWindows() {
  std::vector<std::pair<std::string, std::string>> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !GTK_WIDGET_VISIBLE(GTK_WIDGET(item->data))) continue;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(item->data, "text", &text, "secondary-text", &secondary, nullptr);
    found.emplace_back(text ? text : "", secondary ? secondary : "");
    g_free(text);
    g_free(secondary);
  }
  g_list_free(windows);
  return found;
}

void CloseMessageWindows() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data)) gtk_widget_destroy(GTK_WIDGET(item->data));
  g_list_free(windows);
}

class ScanRun : public kxtest::MainWindowTest {
 protected:
  void TearDown() override {
    // A failing test may leave the stand-in scanner's processes behind.
    for (pid_t pid : ScannerProcesses()) KillLeftover(pid);
  }

  static pid_t RecordedPid(const std::string& name) {
    const std::string text = kxtest::ReadFile(kRecord + name);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  }

  // Runs the main loop like RunUntil and tells how long its longest single
  // iteration took: how long the window was frozen at worst.
  static bool RunUntilMeasuringFreeze(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds* longest) {
    *longest = std::chrono::milliseconds(0);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const auto before = std::chrono::steady_clock::now();
      g_main_context_iteration(nullptr, FALSE);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
      if (took > *longest) *longest = took;
      if (!g_main_context_pending(nullptr)) g_usleep(1000);
    }
    return true;
  }

  void SetUp() override {
    // The scripted scanner stands in for the real one.
    const std::string scanner = kxtest::ReadFile(KX_TEST_SCANNER_PATH);
    ASSERT_FALSE(scanner.empty());
    kxtest::WriteFile("/opt/korvex/korvex", scanner);
    chmod("/opt/korvex/korvex", 0755);
    before_conf_ = TempFiles("korvex_conf.");
    before_list_ = TempFiles("korvex_scanner.");
  }

  // Starts the program's window; the target list comes from the entries of /win/.
  void StartProgram() {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Delete deletes here: its moves into the quarantine are tested end to end.
    getMainConf().SetBool("Quarantine", false);
  }

  static void Script(const std::string& text) { kxtest::WriteFile("/opt/korvex/script", text); }

  static bool Idle() {
    return !ScannerRunning() && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton));
  }

  void PressStartAndWaitForIdle(std::chrono::milliseconds timeout = 20s) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(RunUntil(Idle, timeout)) << "the run did not end";
  }

  static std::vector<std::string> ResultRows() { return kxtest::ResultTreeRows(); }

  void ExpectNoTempFilesLeft() {
    EXPECT_EQ(TempFiles("korvex_conf."), before_conf_);
    EXPECT_EQ(TempFiles("korvex_scanner."), before_list_);
  }

  std::vector<std::string> before_conf_, before_list_;
};

}  // namespace

// A run stopped in the middle of a line leaves half of it behind; the next run's
// first line is a line of its own, not the end of that half.
TEST_F(ScanRun, HalfALineOfAStoppedRunIsNotGluedToTheNextRun) {
  kxtest::WriteFile("/win/c/b.com", "x");
  Script("part /win/c/partial.com infec\nchunk\nsleep 20000\n");
  StartProgram();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  RunUntil([] { return false; }, 500ms);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  ASSERT_TRUE(RunUntil(Idle, 10s)) << "the stopped run did not end";

  Script("out /win/c/b.com infected with X\n");
  PressStartAndWaitForIdle();
  EXPECT_EQ(ResultRows(), (std::vector<std::string>{"/win/c/b.com | infected with X"}));
}

// No file name holds a NUL byte: a line with one names no file, and in particular
// not the file its text before the NUL would name.
TEST_F(ScanRun, ALineHoldingANulByteAddsNoRow) {
  kxtest::WriteFile("/win/c/a", "unrelated");
  Script(std::string("out /win/c/a\0b.com infected with X\nout /win/c/a - Ok\n", 53));
  StartProgram();
  PressStartAndWaitForIdle();
  EXPECT_EQ(ResultRows(), (std::vector<std::string>{}));
}

TEST_F(ScanRun, ACheckRunsTheScannerAndFillsTheResultTree) {
  kxtest::WriteFile("/win/a/x.com", "x");
  kxtest::WriteFile("/win/b.zip", "zip");
  Script(
      "out Engine version: 9.9\n"
      "out /win/a/x.com infected with Eicar\n"
      "chunk\nsleep 100\n"
      "out /win/b.zip - archive ZIP\n"
      "out >/win/b.zip/c.exe infected with Other\n"
      "out /win/a - Ok\n");
  StartProgram();
  PressStartAndWaitForIdle();

  // Argument vector: the scanner's name, the check switch, the two files.
  const auto argv = kxtest::SplitLines(kxtest::ReadFile(kRecord + "argv"));
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "korvex");
  EXPECT_EQ(argv[1], "-fl");
  EXPECT_EQ(argv[2].rfind("-@+/tmp/korvex_scanner.", 0), 0u) << argv[2];
  EXPECT_EQ(argv[3].rfind("-ini=/tmp/korvex_conf.", 0), 0u) << argv[3];
  // The default targets are the entries of /win/ without the prefix, then an empty line.
  const std::string targets = kxtest::ReadFile(kRecord + "targets");
  EXPECT_TRUE(targets == "a\nb.zip\n\n" || targets == "b.zip\na\n\n") << targets;
  // The settings file holds the main store's four sections.
  const std::string settings = kxtest::ReadFile(kRecord + "settings");
  for (const char* section : {"[Version]", "[GUI]", "[Scanner]", "[Updater]"})
    EXPECT_NE(settings.find(section), std::string::npos) << section;

  EXPECT_EQ(ResultRows(), (std::vector<std::string>{"/win/a/x.com | infected with Eicar", "/win/b.zip | archive ZIP",
                                                    "  c.exe | infected with Other"}));
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(ProgressBar));
  EXPECT_TRUE(GTK_WIDGET_SENSITIVE(GTK_WIDGET(GetFileView())));
  ExpectNoTempFilesLeft();
}

TEST_F(ScanRun, AnEmptyTargetListStartsNothing) {
  Script("out /x infected with Y\n");
  StartProgram();  // /win/ is empty
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(Cureing);
  EXPECT_EQ(access((kRecord + "argv").c_str(), F_OK), -1);
  ExpectNoTempFilesLeft();
}

TEST_F(ScanRun, StopAsksTheScannerToEndAndKillsItTwoSecondsLater) {
  kxtest::WriteFile("/win/f", "x");
  for (const bool ignores : {false, true}) {
    SCOPED_TRACE(ignores ? "scanner ignores SIGUSR1" : "scanner ends on SIGUSR1");
    unlink((kRecord + "usr1").c_str());
    Script(std::string(ignores ? "ignore-usr1\n" : "") + "out /win/f - Ok\nchunk\nsleep 30000\n");
    if (!StartButton) StartProgram();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(RunUntil([] { return access("/opt/korvex/record/pid", F_OK) == 0 && ScannerRunning(); }, 10s));
    RunUntil([] { return false; }, 300ms);

    const auto stop = std::chrono::steady_clock::now();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(StartButton));  // until the scanner has ended
    ASSERT_TRUE(RunUntil(Idle, 10s));
    const auto took = std::chrono::steady_clock::now() - stop;
    EXPECT_EQ(kxtest::ReadFile(kRecord + "usr1"), "usr1\n");
    if (ignores) {
      EXPECT_GE(took, 1900ms);
      EXPECT_LE(took, 4s);
    } else {
      EXPECT_LT(took, 1500ms);
    }
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(StartButton));
    ExpectNoTempFilesLeft();
    unlink((kRecord + "pid").c_str());
  }
}

TEST_F(ScanRun, ACureSendsTheCheckedRowsAndRewritesTheirStatuses) {
  kxtest::WriteFile("/win/v1.com", "x");
  kxtest::WriteFile("/win/v2.com", "x");
  Script("out /win/v1.com infected with A\nout /win/v2.com infected with B\n");
  StartProgram();
  PressStartAndWaitForIdle();
  ASSERT_EQ(ResultRows().size(), 2u);

  // Check the first row only, then cure.
  GtkTreeIter first;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(ResultStore), &first));
  gchar* path = gtk_tree_model_get_string_from_iter(GTK_TREE_MODEL(ResultStore), &first);
  fileTreeRowActive_toggle(nullptr, path, GetResultTreeView());
  g_free(path);
  Script("out /win/v1.com infected with A\nout /win/v1.com - deleted!\nout /win/new.com infected with C\n");
  on_CureButton_clicked(nullptr, nullptr);
  EXPECT_TRUE(Cureing);
  ASSERT_TRUE(RunUntil(Idle, 20s));

  const auto argv = kxtest::SplitLines(kxtest::ReadFile(kRecord + "argv"));
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[1], "-cu");
  EXPECT_EQ(kxtest::ReadFile(kRecord + "targets"), "/win/v1.com\n");  // no empty last line
  EXPECT_EQ(ResultRows(), (std::vector<std::string>{"/win/v1.com | deleted!", "/win/v2.com | infected with B"}));
  EXPECT_FALSE(Cureing);
  ExpectNoTempFilesLeft();
}

// A cure shows as started while its targets are worked out, and Stop then ends it
// before any scanner starts, leaving no file behind and no cure pending.
TEST_F(ScanRun, StopWhileACureIsBeingPreparedStartsNoScanner) {
  kxtest::WriteFile("/win/v1.com", "x");
  Script("out /win/v1.com infected with A\n");
  StartProgram();
  PressStartAndWaitForIdle();
  ASSERT_EQ(ResultRows().size(), 1u);
  fileTreeRowActive_toggle(nullptr, const_cast<gchar*>("0"), GetResultTreeView());
  const std::size_t runs = kxtest::SplitLines(kxtest::ReadFile(kRecord + "pids")).size();
  GtkWidget* cure_button = Widget("CureButton");

  on_CureButton_clicked(nullptr, nullptr);
  EXPECT_TRUE(Cureing);
  EXPECT_TRUE(ScannerRunning());
  EXPECT_FALSE(GTK_WIDGET_SENSITIVE(cure_button));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  EXPECT_FALSE(Cureing);
  EXPECT_FALSE(ScannerRunning());
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(kxtest::SplitLines(kxtest::ReadFile(kRecord + "pids")).size(), runs) << "a scanner started";
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(GTK_WIDGET_SENSITIVE(cure_button));
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(ProgressBar));
  ExpectNoTempFilesLeft();
  EXPECT_EQ(ResultRows(), (std::vector<std::string>{"/win/v1.com | infected with A"}));

  // The next Start is a check again.
  PressStartAndWaitForIdle();
  const auto argv = kxtest::SplitLines(kxtest::ReadFile(kRecord + "argv"));
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(argv[1], "-fl");
}

TEST_F(ScanRun, TheToolbarButtonAndTheMenuItemActAsTheStartButton) {
  kxtest::WriteFile("/win/f", "x");
  Script("out /win/f infected with X\nsleep 400\n");
  StartProgram();
  GtkWidget* toolbar_button = Widget("StartButton1");
  GtkWidget* menu_item = Widget("StartItem");

  gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button), TRUE);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)));
  EXPECT_TRUE(ScannerRunning());
  ASSERT_TRUE(RunUntil(Idle, 20s));
  EXPECT_FALSE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button)));
  EXPECT_EQ(ResultRows().size(), 1u);

  unlink((kRecord + "argv").c_str());
  Script("sleep 30000\n");
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
  EXPECT_TRUE(ScannerRunning());
  EXPECT_TRUE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button)));
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));  // the second activation stops
  ASSERT_TRUE(RunUntil(Idle, 10s));
  EXPECT_FALSE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button)));
}

TEST_F(ScanRun, AScannerThatWritesNothingReturnsTheWindowToIdle) {
  kxtest::WriteFile("/win/f", "x");
  Script("exit 0\n");
  StartProgram();
  PressStartAndWaitForIdle();
  EXPECT_TRUE(ResultRows().empty());
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(ProgressBar));
  ExpectNoTempFilesLeft();
}

TEST_F(ScanRun, AMissingScannerEndsTheRunAtOnce) {
  unlink("/opt/korvex/korvex");
  kxtest::WriteFile("/win/f", "x");
  StartProgram();
  PressStartAndWaitForIdle(10s);
  ExpectNoTempFilesLeft();
}

namespace {

struct EndCase {
  const char* name;
  const char* script;
  bool remove_scanner;
  bool stop;                        // the user presses Stop while it runs
  std::vector<std::string> shown;   // what the window must say; empty: nothing, as for a clean run
};

}  // namespace

TEST_F(ScanRun, ARunThatCouldNotWorkSaysSoInTheWindow) {
  kxtest::WriteFile("/win/f", "x");
  const EndCase cases[] = {
      {"error status and its reason",
       "err korvex: virus base /x.vdb: unreadable\n"
       "err korvex: no virus signatures loaded (VirusBase names no usable base)\nexit 2\n",
       false, false,
       {"The check ended with an error.", "The scanner ended with error status 2.",
        "Its last message: korvex: no virus signatures loaded (VirusBase names no usable base)"}},
      {"error status and no output at all", "exit 2\n", false, false,
       {"The check ended with an error.", "The scanner ended with error status 2.", "It wrote no message."}},
      {"a signal nobody asked for", "out /win/f - Ok\nerr on the way down\nsignal 11\n", false, false,
       {"The check ended with an error.", "The scanner was ended by signal 11 (", "Its last message: on the way down"}},
      {"no scanner installed", "", true, false,
       {"The check ended with an error.", "The scanner ended with error status 127.",
        "cannot run /opt/korvex/korvex: No such file or directory"}},
      {"nothing found", "out /win/f - Ok\nexit 0\n", false, false, {}},
      {"something found", "out /win/f infected with X\nexit 1\n", false, false, {}},
      {"stopped, and killed when it took no notice", "ignore-usr1\nout /win/f - Ok\nchunk\nsleep 30000\n", false,
       true, {}},
  };
  StartProgram();
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    CloseMessageWindows();
    Script(c.script);
    if (c.remove_scanner) unlink("/opt/korvex/korvex");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    if (c.stop) {
      ASSERT_TRUE(RunUntil([] { return StatusBar() == "\tf"; }, 10s));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
    }
    ASSERT_TRUE(RunUntil(Idle, 20s)) << "the run did not end";
    while (gtk_events_pending()) gtk_main_iteration();

    const std::string status_bar = StatusBar();
    const auto windows = MessageWindows();
    if (c.shown.empty()) {
      EXPECT_EQ(status_bar, "");
      EXPECT_TRUE(windows.empty());
    } else {
      ASSERT_EQ(windows.size(), 1u) << status_bar;
      EXPECT_EQ(windows[0].first, c.shown[0]);
      for (const std::string& text : c.shown) {
        EXPECT_NE(status_bar.find(text), std::string::npos) << text << " not in: " << status_bar;
        EXPECT_NE((windows[0].first + " " + windows[0].second).find(text), std::string::npos)
            << text << " not in: " << windows[0].second;
      }
    }
    ExpectNoTempFilesLeft();
    if (c.remove_scanner) SetUp();
  }
}

TEST_F(ScanRun, NothingStartsWhileAStoppedScannerIsEnding) {
  kxtest::WriteFile("/win/f", "x");
  Script("ignore-usr1\nout /win/f infected with X\nchunk\nsleep 30000\n");
  StartProgram();
  GtkWidget* menu_item = Widget("StartItem");
  GtkWidget* toolbar_button = Widget("StartButton1");
  GtkWidget* cure_button = Widget("CureButton");
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
  ASSERT_TRUE(RunUntil([] { return ResultRows().size() == 1; }, 10s));
  // A checked row, so that Cure would have something to do.
  fileTreeRowActive_toggle(nullptr, const_cast<gchar*>("0"), GetResultTreeView());

  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));  // Stop; the scanner takes no notice
  ASSERT_TRUE(ScannerRunning());
  // Impatient: F5 again at once, the toolbar's Start, then Cure.
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
  gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button), TRUE);
  on_CureButton_clicked(nullptr, nullptr);
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(kxtest::SplitLines(kxtest::ReadFile(kRecord + "pids")).size(), 1u) << "a second scanner started";
  EXPECT_FALSE(Cureing);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)));
  EXPECT_FALSE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(toolbar_button)));
  for (GtkWidget* widget : {StartButton, toolbar_button, menu_item, cure_button})
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(widget)) << gtk_widget_get_name(widget);

  // The kill ends the first run; only then can the next start, and the first run's
  // kill timer has no say over it.
  ASSERT_TRUE(RunUntil(Idle, 10s));
  for (GtkWidget* widget : {StartButton, toolbar_button, menu_item, cure_button})
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(widget)) << gtk_widget_get_name(widget);
  EXPECT_TRUE(ProcessGone(RecordedPid("pid")));
  Script("sleep 2500\nout /win/g infected with Y\n");
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
  ASSERT_TRUE(RunUntil(Idle, 20s));
  EXPECT_EQ(kxtest::SplitLines(kxtest::ReadFile(kRecord + "pids")).size(), 2u);
  EXPECT_EQ(ResultRows(), (std::vector<std::string>{"/win/f | infected with X", "/win/g | infected with Y"}));
  EXPECT_TRUE(MessageWindows().empty());
  ExpectNoTempFilesLeft();
}

// The window has threads of its own (the echo, the size accounting, the freeing of
// cleared rows) that allocate at any time. A child forked meanwhile that allocated
// memory itself could wait forever for an allocator lock held at the fork by a thread
// that does not exist in the child; the scanner must start every time all the same.
TEST_F(ScanRun, TheScannerStartsWhileOtherThreadsAllocate) {
  kxtest::WriteFile("/win/f", "x");
  Script("out /win/f - Ok\n");
  StartProgram();
  std::atomic<bool> done{false};
  std::thread allocator([&done] {
    // Small blocks of many sizes, so the allocator's shared pools are taken often.
    std::vector<std::unique_ptr<char[]>> blocks(8192);
    for (std::size_t round = 0; !done; ++round)
      for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].reset(new char[8 + (i * 7 + round) % 120]);
  });
  int ended = 0;
  for (int run = 0; run < 40; ++run) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    if (!RunUntil(Idle, 15s)) break;
    ++ended;
  }
  done = true;
  allocator.join();
  EXPECT_EQ(ended, 40) << "a scanner never started";
}

TEST_F(ScanRun, TwoHundredQuickStartStopPressesLeaveNothingBehind) {
  kxtest::WriteFile("/win/f", "x");
  Script("out /win/f - Ok\nchunk\nsleep 30000\n");
  StartProgram();
  GtkWidget* menu_item = Widget("StartItem");
  RunUntil([] { return false; }, 200ms);
  const int descriptors = OpenDescriptors();
  kxtest::CaptureFd err(2);
  // Start, Stop, Start, ... as fast as a hand goes, some while a run is still ending.
  for (int press = 0; press < 200; ++press) {
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
    RunUntil([] { return false; }, std::chrono::milliseconds(press % 10 == 9 ? 80 : press % 7));
  }
  if (ScannerRunning() && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)))
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item));
  const bool idle = RunUntil(Idle, 30s);
  StandardErrorEcho().Flush(10s);
  const std::string logged = err.Stop();
  ASSERT_TRUE(idle);

  // Every run's command line is logged: the presses did start scanners.
  std::size_t runs = 0;
  for (const std::string& line : kxtest::SplitLines(logged)) runs += line.rfind("/opt/korvex/korvex korvex -fl ", 0) == 0;
  EXPECT_GE(runs, 10u);
  EXPECT_TRUE(RunUntil([] { return ScannerProcesses().empty(); }, 5s))
      << ScannerProcesses().size() << " scanners run on";
  ExpectNoTempFilesLeft();
  EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() <= descriptors; }, 5s))
      << OpenDescriptors() << " descriptors open, " << descriptors << " before";
}

TEST_F(ScanRun, ClosingTheWindowDuringACheckEndsTheScannerAndWhatItStarted) {
  kxtest::WriteFile("/win/f", "x");
  Script("ignore-usr1\nchild sleeps\nout /win/f - Ok\nchunk\nsleep 30000\n");
  StartProgram();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(RunUntil([] { return StatusBar() == "\tf"; }, 10s));
  const pid_t scanner = RecordedPid("pid");
  const pid_t child = RecordedPid("child-pid");
  ASSERT_GT(child, 0);

  const auto start = std::chrono::steady_clock::now();
  EndScanRunAtExit();  // what the program does once its window has closed
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 4000) << "the program did not exit promptly";
  EXPECT_TRUE(WaitUntilGone(scanner, 3s)) << "the scanner outlived the program";
  EXPECT_TRUE(WaitUntilGone(child, 3s)) << "the scanner's child outlived the program";
  EXPECT_EQ(kxtest::ReadFile(kRecord + "usr1"), "usr1\n");  // it was asked first
  ExpectNoTempFilesLeft();
}

TEST_F(ScanRun, TheScannerRunsInAGroupOfItsOwnWithDefaultSignalsAndItsChildrenEndWithIt) {
  kxtest::WriteFile("/win/f", "x");
  const struct {
    const char* name;
    const char* script;
    bool stop;
  } cases[] = {
      {"stopped while its child writes", "child writes\nout /win/f - Ok\nchunk\nsleep 30000\n", true},
      {"ended by itself, its child still there", "child sleeps\nout /win/f - Ok\nchunk\nsleep 300\n", false},
  };
  StartProgram();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((kRecord + "child-pid").c_str());
    Script(c.script);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(RunUntil([] { return access("/opt/korvex/record/child-pid", F_OK) == 0; }, 10s));
    if (c.stop) {
      ASSERT_TRUE(RunUntil([] { return StatusBar() == "\tf" || StatusBar() == "\tchild"; }, 10s));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
    }
    ASSERT_TRUE(RunUntil(Idle, 10s));
    const pid_t scanner = RecordedPid("pid");
    EXPECT_EQ(RecordedPid("pgid"), scanner);
    EXPECT_EQ(kxtest::ReadFile(kRecord + "sigign"), "0000000000000000\n");
    EXPECT_EQ(kxtest::ReadFile(kRecord + "sigblk"), "0000000000000000\n");
    EXPECT_TRUE(WaitUntilGone(RecordedPid("child-pid"), 3s)) << "the scanner's child outlived the run";
    EXPECT_TRUE(MessageWindows().empty());
  }
}

TEST_F(ScanRun, AWriterThatOutlivesTheScannerCannotHoldUpTheEndOfTheRun) {
  kxtest::WriteFile("/win/f", "x");
  // The child leaves the scanner's group and floods the pipe for 4 s after the
  // scanner has ended.
  Script("child floods 4000\nsleep 300\nout /win/f - Ok\n");
  StartProgram();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  std::chrono::milliseconds longest{0};
  ASSERT_TRUE(RunUntilMeasuringFreeze(Idle, 20s, &longest));
  EXPECT_LT(longest.count(), 1000) << "the window froze for " << longest.count() << " ms at the end of the run";
  EXPECT_TRUE(WaitUntilGone(RecordedPid("child-pid"), 10s));
}

TEST_F(ScanRun, AVeryLongLineIsCutInTheRowAndWhollyEchoed) {
  kxtest::WriteFile("/win/f", "x");
  const std::size_t length = 3000000;
  Script("long " + std::to_string(length) + " /win/f infected with \nlong 40000000 /win/g infected with \n");
  StartProgram();
  kxtest::CaptureFd out(1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  const bool ended = RunUntil(Idle, 60s);
  const std::string echoed_line = "/win/f  : infected with " + std::string(length, 'X') + "\n";
  RunUntil([&] { return kxtest::ReadFile(out.Path()).find(echoed_line) != std::string::npos; }, 10s);
  const std::string echo = out.Stop();
  ASSERT_TRUE(ended);

  EXPECT_NE(echo.find(echoed_line), std::string::npos) << "the echo lost the long line";
  const auto rows = ResultRows();
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) {
    EXPECT_LT(row.size(), 5000u);
    EXPECT_NE(row.find(" | infected with XXXX"), std::string::npos) << row.substr(0, 100);
    EXPECT_EQ(row.substr(row.size() - 3), "\u2026");
  }
}

TEST_F(ScanRun, AStandardOutputThatNobodyReadsNeverFreezesTheWindow) {
  const long lines = 100000;
  Script("flood " + std::to_string(lines) + "\n");
  kxtest::WriteFile("/win/flood/f", "x");
  StartProgram();

  // Standard output becomes a pipe that nobody reads for now; a reader only comes
  // after the run, or when the window has been stuck for 8 s.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fflush(stdout);
  const int saved_stdout = dup(1);
  dup2(pipe_fds[1], 1);
  close(pipe_fds[1]);
  std::atomic<bool> read_now{false};
  std::string collected;
  std::thread reader([&] {
    const auto give_up = std::chrono::steady_clock::now() + 8s;
    while (!read_now && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    char block[65536];
    for (ssize_t n; (n = read(pipe_fds[0], block, sizeof block)) > 0;) collected.append(block, static_cast<std::size_t>(n));
  });

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  std::chrono::milliseconds longest{0};
  const bool ended = RunUntilMeasuringFreeze(Idle, 60s, &longest);
  read_now = true;
  const bool flushed = StandardOutputEcho().Flush(10s);
  EndScanRunAtExit();  // what follows at exit
  dup2(saved_stdout, 1);
  close(saved_stdout);
  reader.join();
  close(pipe_fds[0]);

  ASSERT_TRUE(ended);
  EXPECT_TRUE(flushed);
  EXPECT_LT(longest.count(), 2000) << "the window froze for " << longest.count() << " ms while standard output was not read";
  // Every line is either in the output or counted in a note at the place of the gap.
  long echoed = 0;
  long dropped = 0;
  for (const std::string& line : kxtest::SplitLines(collected)) {
    if (line.rfind("/win/flood/f", 0) == 0 && line.find(" : Ok") != std::string::npos) {
      ++echoed;
    } else if (line.rfind("KorvexGUI_Unix: ", 0) == 0) {
      ASSERT_NE(line.find(" lines of output were dropped here: nothing was reading them"), std::string::npos) << line;
      dropped += std::stol(line.substr(16));
    } else {
      ADD_FAILURE() << "unexpected output line: " << line;
    }
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(echoed + dropped, lines);
}

TEST_F(ScanRun, DeletingARowDuringARunKeepsTheArchiveMembersComing) {
  const struct {
    const char* name;
    const char* deleted;  // the row checked and deleted while the scanner is inside the archive
    std::vector<std::string> rows;
  } cases[] = {
      {"another row", "/win/other.com",
       {"/win/b.zip | archive ZIP", "  c.exe | infected with B", "  d.exe | infected with C",
        "  e.exe | infected with D"}},
      {"the archive's own row", "/win/b.zip",
       {"/win/other.com | infected with A", "/win/b.zip | archive ZIP", "  d.exe | infected with C",
        "  e.exe | infected with D"}},
      // Clear takes every row at once.
      {"every row, by Clear", nullptr,
       {"/win/b.zip | archive ZIP", "  d.exe | infected with C", "  e.exe | infected with D"}},
  };
  Script(
      "out /win/other.com infected with A\n"
      "out /win/b.zip - archive ZIP\n"
      "out >/win/b.zip/c.exe infected with B\n"
      "chunk\n"
      "wait-file /opt/korvex/go\n"
      "out >/win/b.zip/d.exe infected with C\n"
      "out >/win/b.zip/e.exe infected with D\n");
  kxtest::WriteFile("/win/other.com", "x");
  kxtest::WriteFile("/win/b.zip", "x");
  StartProgram();  // both are targets now
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_ClearListButton_clicked(nullptr, nullptr);
    unlink("/opt/korvex/go");
    kxtest::WriteFile("/win/other.com", "x");
    kxtest::WriteFile("/win/b.zip", "x");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(RunUntil([] { return ResultRows().size() == 3; }, 10s));

    if (c.deleted == nullptr) {
      on_ClearListButton_clicked(nullptr, nullptr);
      kxtest::WriteFile("/opt/korvex/go", "");
      ASSERT_TRUE(RunUntil(Idle, 10s));
      EXPECT_EQ(ResultRows(), c.rows);
      continue;
    }
    GtkTreeModel* model = GTK_TREE_MODEL(ResultStore);
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
      gchar* name = nullptr;
      gtk_tree_model_get(model, &row, RESULT_NAME_COLUMN, &name, -1);
      const bool match = std::string(name) == c.deleted;
      g_free(name);
      if (!match) continue;
      gchar* path = gtk_tree_model_get_string_from_iter(model, &row);
      fileTreeRowActive_toggle(nullptr, path, GetResultTreeView());
      g_free(path);
      break;
    }
    on_ResultViewDeleteButton_clicked(nullptr, nullptr);
    ASSERT_TRUE(RunUntil([] { return !ResultDeleteRunning(); }, 10s));
    EXPECT_EQ(access(c.deleted, F_OK), -1);

    kxtest::WriteFile("/opt/korvex/go", "");
    ASSERT_TRUE(RunUntil(Idle, 10s));
    EXPECT_EQ(ResultRows(), c.rows);
  }
}

// The installed program as a user runs it: F5 starts a check, and the program ends
// while the scanner (which takes no notice of the stop signal) and its child run.
TEST_F(ScanRun, TheProgramEndedDuringACheckLeavesNoScannerBehind) {
  enum class End { CloseWindow, Signal, LoseDisplay };
  const struct {
    const char* name;
    End end;
    int signal_number;
    int exit_status;
    bool child_ends;  // also the scanner's child, not only the scanner
  } cases[] = {
      {"window closed", End::CloseWindow, 0, 0, true},
      {"Ctrl+C in its terminal", End::Signal, SIGINT, 0, true},
      {"terminated", End::Signal, SIGTERM, 0, true},
      {"its terminal closed", End::Signal, SIGHUP, 0, true},
      {"its display lost", End::LoseDisplay, 0, 1, true},
      // Nothing runs in a killed program: the scanner goes with it, its child later,
      // when it writes into the pipe nobody reads.
      {"killed", End::Signal, SIGKILL, -1, false},
  };
  kxtest::WriteFile("/win/f", "x");
  const std::string home = std::getenv("HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((kRecord + "usr1").c_str());
    unlink((kRecord + "child-pid").c_str());
    Script("ignore-usr1\nchild sleeps\nout /win/f - Ok\nchunk\nsleep 30000\n");
    kxtest::Child program = kxtest::Spawn({KX_PROGRAM_PATH}, home + "/stdout", home + "/stderr");
    const unsigned long window = kxtest::x11::WaitForWindow("Korvex Scanner", 20s);
    if (window == 0) program.Kill();
    ASSERT_NE(window, 0u) << kxtest::ReadFile(home + "/stderr");

    ASSERT_TRUE(kxtest::x11::SendKey(window, XK_F5));
    const bool started = RunUntil([] { return access("/opt/korvex/record/child-pid", F_OK) == 0; }, 20s);
    if (!started) program.Kill();
    ASSERT_TRUE(started) << "F5 started no check";
    const pid_t scanner = RecordedPid("pid");
    const pid_t child = RecordedPid("child-pid");

    switch (c.end) {
      case End::CloseWindow:
        ASSERT_TRUE(kxtest::x11::RequestClose(window));
        break;
      case End::Signal:
        ASSERT_EQ(kill(program.pid, c.signal_number), 0);
        break;
      case End::LoseDisplay:
        ASSERT_TRUE(kxtest::x11::KillClient(window));
        break;
    }
    int status = 0;
    const bool ended = program.Wait(5s, &status);
    if (!ended) program.Kill();
    EXPECT_TRUE(ended) << "the program did not exit promptly";
    if (c.exit_status >= 0) {
      EXPECT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
      EXPECT_EQ(kxtest::ReadFile(kRecord + "usr1"), "usr1\n");  // it was asked first
    }
    EXPECT_TRUE(WaitUntilGone(scanner, 3s)) << "the scanner outlived the program";
    if (c.child_ends) {
      EXPECT_TRUE(WaitUntilGone(child, 3s)) << "the scanner's child outlived the program";
      EXPECT_TRUE(TempFiles("korvex_conf.").empty());
      EXPECT_TRUE(TempFiles("korvex_scanner.").empty());
    }
    KillLeftover(child);
  }
}
