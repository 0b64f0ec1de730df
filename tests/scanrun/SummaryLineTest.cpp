// The line under the result tree that sums up each check and cure, with the
// scripted scanner at /opt/korvex/korvex.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "GuiTestSupport.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

class SummaryLine : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    const std::string scanner = kxtest::ReadFile(KX_TEST_SCANNER_PATH);
    ASSERT_FALSE(scanner.empty());
    kxtest::WriteFile("/opt/korvex/korvex", scanner);
    chmod("/opt/korvex/korvex", 0755);
    kxtest::WriteFile("/win/target", "x");
    ASSERT_NO_FATAL_FAILURE(Start());
    label_ = Widget("RunSummaryLabel");
    ASSERT_NE(label_, nullptr);
  }

  static void Script(const std::string& text) { kxtest::WriteFile("/opt/korvex/script", text); }
  static bool Idle() { return !ScannerRunning() && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)); }

  void CheckAndWait() {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(RunUntil(Idle, 20s)) << "the run did not end";
  }

  // The line as the user sees it: empty while hidden.
  std::string Shown() const {
    if (!GTK_WIDGET_VISIBLE(label_)) return "";
    return gtk_label_get_text(GTK_LABEL(label_));
  }

  GtkWidget* label_ = nullptr;
};

TEST_F(SummaryLine, ACheckEndsWithWhatItFoundAndTheStatusBarStaysEmpty) {
  EXPECT_EQ(Shown(), "");  // nothing before the first check
  std::string script = "out Engine version: 1.0\nout Total virus records: 7\n";
  for (int i = 0; i < 1500; ++i) script += "out /win/dir/f" + std::to_string(i) + " - Ok\n";
  script +=
      "out /win/dir/v.com infected with A\n"
      "out /win/dir/z.zip - archive ZIP\n"
      "out >/win/dir/z.zip/w.exe infected with B\n"
      "out /win/dir/locked - cannot open file with error: Permission denied\n"
      "out /win/dir/ok.lnk - ignored because a link to scanned path\n"
      "sleep 300\n";
  Script(script);
  CheckAndWait();
  const std::string line = Shown();
  EXPECT_TRUE(std::regex_match(line, std::regex("1,?503 objects checked in [0-9]+\\.[0-9] s: 2 infected, 1 could not be read")))
      << line;  // the C locale groups no digits, English ones by commas
  EXPECT_EQ(StatusBar(), "");

  // The next check clears the line as it starts and has its own at its end.
  Script("out /win/target - Ok\nchunk\nsleep 1000\n");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  EXPECT_EQ(Shown(), "");
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 20s));
  EXPECT_TRUE(std::regex_match(Shown(), std::regex("1 object checked in [0-9]\\.[0-9] s: nothing found"))) << Shown();
}

// A long object keeps the scanner quiet; the progress bar still tells, every
// second, how long the run has taken and how far it got, and says nothing once it ends.
TEST_F(SummaryLine, TheProgressBarTellsTheRunsCourseEverySecond) {
  Script("out /win/target - Ok\nchunk\nsleep 2600\n");
  GtkProgressBar* bar = GTK_PROGRESS_BAR(Widget("ProgressBar"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  auto text = [bar] {
    const gchar* shown = gtk_progress_bar_get_text(bar);
    return std::string(shown != nullptr ? shown : "");
  };
  EXPECT_TRUE(RunUntil([&] { return text() == "1 object checked, 1 s"; }, 10s)) << text();
  EXPECT_TRUE(RunUntil([&] { return text() == "1 object checked, 2 s"; }, 10s)) << text();
  ASSERT_TRUE(RunUntil(Idle, 20s));
  EXPECT_EQ(text(), "");
}

// Clear empties the results, and the line that summed them up goes with them. The
// line can be selected to copy it, and takes no Tab stop.
TEST_F(SummaryLine, ClearTakesTheLineAway) {
  Script("out /win/target infected with A\n");
  CheckAndWait();
  ASSERT_NE(Shown(), "");
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(label_)));
  EXPECT_FALSE(GTK_WIDGET_CAN_FOCUS(label_));
  gtk_button_clicked(GTK_BUTTON(Widget("ClearListButton")));
  EXPECT_EQ(Shown(), "");
}

TEST_F(SummaryLine, AStoppedCheckSaysAfterHowManyObjects) {
  std::string script;
  for (int i = 0; i < 120; ++i) script += "out /win/f" + std::to_string(i) + " - Ok\n";
  Script(script + "out /win/bad.com infected with X\nchunk\nsleep 30000\n");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return ResultStore != nullptr && !kxtest::ResultTreeRows().empty(); }, 10s));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 10s));
  EXPECT_EQ(Shown(), "Stopped after 121 objects: 1 infected");
  EXPECT_EQ(StatusBar(), "");
}

TEST_F(SummaryLine, ACureHasALineOfItsOwn) {
  Script("out /win/a.com infected with A\nout /win/b.com infected with B\nout /win/c.com infected with C\n"
         "out /win/d.com infected with D\n");
  CheckAndWait();
  on_SelectAllButton_clicked(nullptr, nullptr);  // every row checked for the cure
  Script("out /win/a.com infected with A\nout /win/a.com - cured!\n"
         "out /win/b.com infected with B\nout /win/b.com - cured!\n"
         "out /win/c.com infected with C\nout /win/c.com - incurable\nout /win/c.com - deleted!\n"
         "out /win/d.com infected with D\nout /win/d.com - incurable\n");
  on_CureButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 20s));
  EXPECT_EQ(Shown(), "2 cured, 1 deleted, 1 could not be cured");
}

TEST_F(SummaryLine, AFailedCheckSaysItEndedWithAnError) {
  Script("out /win/target - Ok\nerr no bases\nexit 2\n");
  CheckAndWait();
  EXPECT_EQ(Shown(), "Ended with an error after 1 object");
}

}  // namespace
