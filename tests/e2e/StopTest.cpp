// Stop with the real scanner: it ends a stopped run with its own status for
// "interrupted", and the window must take that for the stop the user asked for. And
// what such a run leaves in the result tree: Select all takes the detections only,
// never the clean files whose check was cut short.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "ScanWidgets.h"
#include "TargetList.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

using kxtest::Idle;
using kxtest::Shell;

class RealStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    kxtest::WriteFile("/win/stop/eicar.com", kxtest::Eicar());
    // Holes read as zeros: large files that take no disk and keep the engine busy.
    for (const char* name : {"big one.bin", "big two.bin", "big three.bin"})
      ASSERT_TRUE(Shell(std::string("truncate -s 450M '/win/stop/") + name + "'"));
    int argc = 1;
    char name[] = "KorvexGUI_Unix";
    char* args[] = {name, nullptr};
    char** argv = args;
    ASSERT_EQ(StartUp(&argc, &argv, window_), StartUpResult::Ok);
    ReplaceTargets({"/win/stop/eicar.com", "/win/stop/big one.bin", "/win/stop/big two.bin",
                    "/win/stop/big three.bin"});
  }

  std::string Summary() {
    GtkWidget* label = glade_xml_get_widget(window_.xml, "RunSummaryLabel");
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
  }

  // Starts a check and presses Stop once the scanner is into the large files.
  void StopACheck() {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !kxtest::ResultTreeRows().empty(); }, 60s))
        << "the detection never came";
    // The scanner reports in target order: the large files are in the engine now.
    kxtest::RunMainLoopUntil([] { return false; }, 200ms);
    ASSERT_TRUE(ScannerRunning()) << "the check ended before the stop";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
    ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 20s)) << "the stopped check did not end";
    while (gtk_events_pending()) gtk_main_iteration();
  }

  // The names of the checked top-level rows.
  static std::vector<std::string> CheckedRows() {
    std::vector<std::string> checked;
    const ResultRows& rows = ResultStoreRows(ResultStore);
    for (ResultRows::Row* row = rows.TopLevel(0); row != nullptr; row = rows.Next(row))
      if (row->checked) checked.push_back(row->name);
    return checked;
  }

  KxGladeInit window_;
};

TEST_F(RealStop, AStoppedCheckIsNoErrorAndSaysAfterHowManyObjects) {
  ASSERT_NO_FATAL_FAILURE(StopACheck());
  EXPECT_EQ(kxtest::VisibleMessages(), std::vector<std::string>{});
  EXPECT_EQ(kxtest::StatusBarText(), "");
  EXPECT_EQ(Summary().rfind("Stopped after ", 0), 0u) << Summary();
  // What the stop cut short is shown, as is what was found before it.
  const std::vector<std::string> rows = kxtest::ResultTreeRows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "/win/stop/eicar.com | infected with Eicar-Test-Signature");
  EXPECT_EQ(rows[1], "/win/stop/big one.bin | scanning of this object is aborted");
}

TEST_F(RealStop, SelectAllAfterAStoppedCheckTakesTheDetectionsOnly) {
  ASSERT_NO_FATAL_FAILURE(StopACheck());
  ASSERT_GE(ResultStoreRows(ResultStore).TopLevelCount(), 2u);
  on_SelectAllButton_clicked(nullptr, nullptr);
  EXPECT_EQ(CheckedRows(), std::vector<std::string>{"/win/stop/eicar.com"});
  // Delete then removes the detection and no clean file (and its row with it).
  getMainConf().SetBool("Quarantine", false);
  on_ResultViewDeleteButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s));
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_NE(access("/win/stop/eicar.com", F_OK), 0);
  for (const char* name : {"big one.bin", "big two.bin", "big three.bin"})
    EXPECT_EQ(access((std::string("/win/stop/") + name).c_str(), F_OK), 0) << name;

  // A row that reports a problem can still be checked by hand, and Select none
  // takes it out again.
  GtkTreePath* first = gtk_tree_path_new_first();
  gchar* path = gtk_tree_path_to_string(first);
  fileTreeRowActive_toggle(nullptr, path, GetResultTreeView());
  g_free(path);
  gtk_tree_path_free(first);
  EXPECT_EQ(CheckedRows(), std::vector<std::string>{"/win/stop/big one.bin"});
  on_SelectAllButton_clicked(nullptr, nullptr);  // Select all: nothing more to take
  EXPECT_EQ(CheckedRows(), std::vector<std::string>{"/win/stop/big one.bin"});
  on_SelectAllButton_clicked(nullptr, nullptr);  // Select none
  EXPECT_EQ(CheckedRows(), std::vector<std::string>{});
}

TEST_F(RealStop, AStoppedCureIsNoError) {
  ASSERT_NO_FATAL_FAILURE(StopACheck());
  // The detection, and the large file cut short, checked by hand: the cure deletes
  // the first and is stopped in the second.
  getMainConf().SetValueS("IncurableFiles", "Delete");
  for (const char* at : {"0", "1"}) fileTreeRowActive_toggle(nullptr, const_cast<gchar*>(at), GetResultTreeView());
  on_CureButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return access("/win/stop/eicar.com", F_OK) != 0; }, 60s));
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  ASSERT_TRUE(ScannerRunning()) << "the cure ended before the stop";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 20s)) << "the stopped cure did not end";
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_EQ(kxtest::VisibleMessages(), std::vector<std::string>{});
  EXPECT_EQ(kxtest::StatusBarText(), "");
  EXPECT_EQ(Summary().rfind("Cure stopped", 0), 0u) << Summary();
  EXPECT_FALSE(Cureing);
}

TEST_F(RealStop, ClosingTheWindowDuringACheckStopsItQuietly) {
  getMainConf().SetBool("GUI_AutoSaveSettingsAtExit", true);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !kxtest::ResultTreeRows().empty(); }, 60s));
  ASSERT_TRUE(ScannerRunning());
  // What the window manager's close button does, then what follows the main loop.
  EXPECT_EQ(on_KorvexScannerMainWindow_toggled(nullptr, nullptr, nullptr), FALSE);
  const auto closed = std::chrono::steady_clock::now();
  EndScanRunAtExit();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s);
  EXPECT_FALSE(ScannerRunning());
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_EQ(kxtest::VisibleMessages(), std::vector<std::string>{});
  for (const std::string& entry : kxtest::DirectoryEntries("/tmp"))
    EXPECT_NE(entry.rfind("korvex_", 0), 0u) << entry;
}

}  // namespace
