// Delete, cure and clear on the checked result rows, driven through the buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ScanRun.h"
#include "TestSupport.h"
#include "ViewFixture.h"

namespace {

using kxtest::ResultArea;

bool Exists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

TEST_F(ResultArea, DeleteRemovesWhatItCanAndShowsWhyTheRestStays) {
  kxtest::WriteFile("/win/victim.exe", "x");
  kxtest::WriteFile("/win/relative.exe", "x");
  kxtest::WriteFile("/win/unchecked.exe", "x");
  kxtest::WriteFile("/win/removed-since.exe", "x");
  // unlink fails on a directory even for root.
  kxtest::WriteFile("/win/protected.exe/inside", "x");
  Add("/win/victim.exe");
  Add("/win/protected.exe");
  Add("/win/unchecked.exe");
  Add("relative.exe");
  Add("/win/never-there.exe");
  Add("/win/removed-since.exe");
  ASSERT_EQ(unlink("/win/removed-since.exe"), 0);

  Click("SelectAllButton");
  Toggle("2");
  ASSERT_EQ(SelectAllLabel(), "Select none");
  ASSERT_EQ(SelectedNumber, 5u);

  Click("ResultViewDeleteButton");
  EXPECT_FALSE(Exists("/win/victim.exe"));
  EXPECT_FALSE(Exists("/win/relative.exe"));
  EXPECT_TRUE(Exists("/win/protected.exe/inside"));
  EXPECT_TRUE(Exists("/win/unchecked.exe"));

  // A file removed since needs no removing; a name that led to no file when it was
  // reported is not taken for a removed file.
  const auto rows = Rows();
  ASSERT_EQ(Names(rows),
            (std::vector<std::string>{"/win/protected.exe", "/win/unchecked.exe", "/win/never-there.exe"}));
  EXPECT_EQ(rows[0].status, std::strerror(EISDIR));
  EXPECT_TRUE(rows[0].checked);
  EXPECT_EQ(rows[1].status, "infected with EICAR");
  EXPECT_FALSE(rows[1].checked);
  EXPECT_EQ(rows[2].status, "not deleted: the name led to no file when it was reported");
  EXPECT_TRUE(rows[2].checked);
  EXPECT_EQ(SelectionNumber, 3u);
  EXPECT_EQ(SelectedNumber, 2u);
  EXPECT_EQ(SelectAllLabel(), "Select all");
  EXPECT_TRUE(Sensitive("ActionBox"));
  EXPECT_TRUE(Sensitive("ClearListButton"));
  // The removed objects left the index; a new report about one gets a new row.
  EXPECT_FALSE(FindResult("/win/victim.exe"));
  EXPECT_TRUE(FindResult("/win/protected.exe"));
}

TEST_F(ResultArea, DeleteTakesNestedRowsWithTheirParentButUnlinksOnlyTheTopLevelFile) {
  kxtest::WriteFile("/win/a.zip", "x");
  // A file named like the nested rows, where a relative name would resolve.
  kxtest::WriteFile("/win/b.tar", "x");
  kxtest::WriteFile("/win/c.exe", "x");
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  GtkTreeIter inner = Add("/win/a.zip/b.tar", "archive TAR", &archive);
  Add("/win/a.zip/b.tar/c.exe", "infected with A", &inner);
  Toggle("0");
  Click("ResultViewDeleteButton");
  EXPECT_FALSE(Exists("/win/a.zip"));
  EXPECT_TRUE(Exists("/win/b.tar"));
  EXPECT_TRUE(Exists("/win/c.exe"));
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(gtk_tree_model_iter_n_children(Model(), nullptr), 0);
  EXPECT_EQ(SelectionNumber, 0u);
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_FALSE(Sensitive("ActionBox"));
  // An empty view has nothing to select or clear.
  EXPECT_FALSE(Sensitive("SelectAllButton"));
  EXPECT_FALSE(Sensitive("ClearListButton"));
}

TEST_F(ResultArea, DeletingALinkRowLetsItsTargetBeReportedAgain) {
  kxtest::WriteFile("/win/target.exe", "x");
  ASSERT_EQ(symlink("/win/target.exe", "/win/shortcut.exe"), 0);
  Add("/win/shortcut.exe");
  Toggle("0");
  Click("ResultViewDeleteButton");
  EXPECT_FALSE(Exists("/win/shortcut.exe"));
  EXPECT_TRUE(Exists("/win/target.exe"));
  ASSERT_TRUE(Rows().empty());
  Add("/win/target.exe", "infected with B");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "/win/target.exe");
}

TEST_F(ResultArea, ClearEmptiesTheViewAndTheSameReportsComeBackAsNewRows) {
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  Add("/win/a.zip/b.exe", "infected with A", &archive);
  Add("/win/c.exe");
  Click("SelectAllButton");
  ASSERT_TRUE(Sensitive("ActionBox"));

  Click("ClearListButton");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(SelectionNumber, 0u);
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_FALSE(FindResult("/win/a.zip"));
  EXPECT_FALSE(Sensitive("ActionBox"));
  EXPECT_FALSE(Sensitive("SelectAllButton"));
  EXPECT_FALSE(Sensitive("ClearListButton"));
  EXPECT_EQ(SelectAllLabel(), "Select all");

  archive = Add("/win/a.zip", "archive ZIP");
  Add("/win/a.zip/b.exe", "infected with A", &archive);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Names(rows[0].children), (std::vector<std::string>{"b.exe"}));
  EXPECT_EQ(SelectionNumber, 1u);
  EXPECT_TRUE(Sensitive("SelectAllButton"));
  EXPECT_TRUE(Sensitive("ClearListButton"));
}

bool cureing_when_started = false;
void RememberCureing(GtkToggleButton*, gpointer) { cureing_when_started = Cureing; }

TEST_F(ResultArea, CureMarksTheRunAsACureAndPressesStart) {
  Add("/win/a.exe");
  Toggle("0");
  GtkWidget* start = gtk_toggle_button_new();
  g_object_ref_sink(start);
  g_signal_connect(start, "toggled", G_CALLBACK(RememberCureing), nullptr);
  GtkWidget* saved = StartButton;
  StartButton = start;
  Click("CureButton");
  StartButton = saved;
  EXPECT_TRUE(cureing_when_started);
  EXPECT_TRUE(Cureing);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(start)));
  gtk_widget_destroy(start);
  g_object_unref(start);
}

TEST_F(ResultArea, CureWithoutAStartButtonLeavesNoCureBehind) {
  Add("/win/a.exe");
  Toggle("0");
  GtkWidget* saved = StartButton;
  StartButton = nullptr;
  Click("CureButton");
  StartButton = saved;
  EXPECT_FALSE(Cureing);
  Add("/win/b.exe");
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ResultArea, TheCureButtonAndActionBoxFollowTheirSwitches) {
  CureButtonSensentive(false);
  EXPECT_FALSE(Sensitive("CureButton"));
  CureButtonSensentive(true);
  EXPECT_TRUE(Sensitive("CureButton"));
  ActionBoxSensentive(true);
  EXPECT_TRUE(Sensitive("ActionBox"));
  ClearListButtonSensentive(true);
  EXPECT_TRUE(Sensitive("ClearListButton"));
  SelectAllButtonSensentive(true);
  EXPECT_TRUE(Sensitive("SelectAllButton"));
}

}  // namespace
