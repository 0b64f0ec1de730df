// What the Advanced dialog applies reaches the real scanner at the next check.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "AdvancedDialog.h"
#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Returns the set of row names whose status reads "infected with", so neither row order nor
// nesting depth matters; for "      deep.com | infected with X", the name starts at index 6 and
// ends before " | ", giving "deep.com".
std::set<std::string> InfectedRows() {
  std::set<std::string> rows;
  for (const std::string& row : kxtest::ResultTreeRows())
    if (row.find("infected with") != std::string::npos) {
      const std::size_t name = row.find_first_not_of(' ');  // nested rows are indented
      rows.insert(row.substr(name, row.find(" | ") - name));
    }
  return rows;
}

// The list is cleared first so rows from an earlier check cannot satisfy the next expectation;
// then Start is pressed and the main loop runs for up to 120 s until no scanner runs and Start is
// up again.
void Check() {
  on_ClearListButton_clicked(nullptr, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 120s)) << "the check did not end";
}

// Looks the widget up in the Advanced dialog's Glade tree, so it is called only once the dialog is
// open and that tree has been asserted non-null.
GtkWidget* Widget(const char* name) { return glade_xml_get_widget(AdvancedDialogXml(), name); }

// Returns -1 when stat fails, so a log that was never written fails the greater-than-zero check
// below.
off_t SizeOf(const std::string& file) {
  struct stat status;
  return stat(file.c_str(), &status) == 0 ? status.st_size : -1;
}

}  // namespace

TEST(AdvancedSettings, AppliedValuesReachTheNextCheck) {
  ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
  const std::string eicar = kxtest::Eicar();
  kxtest::WriteFile("/win/t/plain.com", eicar);
  kxtest::WriteFile("/win/t/notes.txt", eicar);
  kxtest::WriteFile("/elsewhere/real.bin", eicar);
  ASSERT_EQ(symlink("/elsewhere/real.bin", "/win/t/link.com"), 0);
  // EICAR two archive levels down: outer.zip > inner.zip > deep.com.
  kxtest::WriteFile("/tmp/zips/deep.com", eicar);
  ASSERT_TRUE(kxtest::Shell("cd /tmp/zips && zip -q inner.zip deep.com && zip -q /win/t/outer.zip inner.zip"));

  std::optional<ProgramIcons> icons;
  KxGladeInit window;
  int argc = 1;
  char program[] = "KorvexGUI_Unix";
  char* args[] = {program, nullptr};
  char** argv = args;
  ASSERT_EQ(StartUp(&argc, &argv, window, [&] { icons.emplace(); }), StartUpResult::Ok);
  ConfHolder& store = getMainConf();
  store.SetValueS("ScanFiles", "All");
  store.SetBool("FollowLinks", false);
  store.SetInt("MaxArchiveLevel", 8);
  const std::string log_file = std::string(std::getenv("HOME")) + "/.korvex/logs/scanner.log";
  store.SetValueS("LogFileName", log_file);

  ASSERT_NO_FATAL_FAILURE(Check());
  // With every file type, links not followed and eight archive levels: notes.txt counts, link.com
  // does not, and deep.com, two levels down, is reached.
  EXPECT_EQ(InfectedRows(), (std::set<std::string>{"t/plain.com", "t/notes.txt", "deep.com"}));
  // This size is kept so the second check can show nothing more was written to this log.
  const off_t logged = SizeOf(log_file);
  EXPECT_GT(logged, 0);

  // By type (COM is a listed type, TXT is not), one archive level, links followed,
  // the system log: chosen in the dialog and applied.
  on_AdvancedOpt_activate(nullptr, nullptr);
  ASSERT_NE(AdvancedDialogXml(), nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget("by_type_sm_radiobutton")), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget("follow_links_checkbutton")), TRUE);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget("max_archive_level_spinbutton")), 1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget("sys_log_radiobutton")), TRUE);
  // Apply is clicked before the dialog is destroyed, so the values are taken while its widgets
  // still exist.
  gtk_button_clicked(GTK_BUTTON(Widget("ApplyAdvancedSettingsButton")));
  gtk_widget_destroy(Widget("Advanced"));

  ASSERT_NO_FATAL_FAILURE(Check());
  // notes.txt drops out by type, deep.com lies past one archive level, and link.com now counts
  // because links are followed.
  EXPECT_EQ(InfectedRows(), (std::set<std::string>{"t/plain.com", "t/link.com"}));
  EXPECT_EQ(SizeOf(log_file), logged);  // the scanner logged elsewhere
}
