// Scanner runs end to end: the real main window in the sandbox, a scripted scanner
// installed at /opt/korvex/korvex, the Start button pressed as a user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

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

class ScanRun : public ::testing::Test {
 protected:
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
  void StartProgram() { ASSERT_EQ(kxtest::StartMainWindow(window_), StartUpResult::Ok); }

  static void Script(const std::string& text) { kxtest::WriteFile("/opt/korvex/script", text); }

  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return kxtest::RunMainLoopUntil(done, timeout);
  }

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

  KxGladeInit window_;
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

TEST_F(ScanRun, TheToolbarButtonAndTheMenuItemActAsTheStartButton) {
  kxtest::WriteFile("/win/f", "x");
  Script("out /win/f infected with X\nsleep 400\n");
  StartProgram();
  GtkWidget* toolbar_button = glade_xml_get_widget(window_.xml, "StartButton1");
  GtkWidget* menu_item = glade_xml_get_widget(window_.xml, "StartItem");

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
