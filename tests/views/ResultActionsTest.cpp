// Delete, cure and clear on the checked result rows, driven through the buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

  Delete();
  EXPECT_FALSE(Exists("/win/victim.exe"));
  EXPECT_FALSE(Exists("/win/relative.exe"));
  EXPECT_TRUE(Exists("/win/protected.exe/inside"));
  EXPECT_TRUE(Exists("/win/unchecked.exe"));

  // A file removed since needs no removing; a name that led to no file when it was
  // reported is not taken for a removed file.
  const auto rows = Rows();
  ASSERT_EQ(Names(rows),
            (std::vector<std::string>{"/win/protected.exe", "/win/unchecked.exe", "/win/never-there.exe"}));
  EXPECT_EQ(rows[0].status, std::string("not deleted: ") + std::strerror(EISDIR));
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
  Delete();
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
  Delete();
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

// Delete leaves the files to a thread of their own: the click returns at once, and
// the rows go on the main loop afterwards, each with what happened to its own file.
TEST_F(ResultArea, DeleteRemovesTheFilesBesideTheWindowAndTheRowsFollowOnTheMainLoop) {
  mkdir("/win/many", 0755);
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "/win/many/f" + std::to_string(i) + ".exe";
    kxtest::WriteFile(name, "x");
    Add(name);
  }
  kxtest::WriteFile("/win/many/stays.exe/inside", "x");
  Add("/win/many/stays.exe");
  Click("SelectAllButton");
  Click("ResultViewDeleteButton");
  EXPECT_TRUE(ResultDeleteRunning());
  EXPECT_EQ(SelectionNumber, static_cast<unsigned>(count + 1));
  ASSERT_TRUE(WaitForDelete());
  for (int i = 0; i < count; ++i) ASSERT_FALSE(Exists(("/win/many/f" + std::to_string(i) + ".exe").c_str())) << i;
  const auto rows = Rows();
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"/win/many/stays.exe"}));
  EXPECT_EQ(rows[0].status, std::string("not deleted: ") + std::strerror(EISDIR));
  EXPECT_TRUE(rows[0].checked);
  EXPECT_EQ(SelectionNumber, 1u);
  EXPECT_EQ(SelectedNumber, 1u);
  EXPECT_TRUE(Sensitive("ActionBox"));
  EXPECT_EQ(SelectAllLabel(), "Select all");
}

// Reports keep coming while a Delete runs (a check started meanwhile): a new object
// gets its row; a report about a row being deleted rewrites its status, and the row
// still goes when its file has been removed.
TEST_F(ResultArea, ReportsDuringADeleteLandInTheRightRows) {
  kxtest::WriteFile("/win/going.exe", "x");
  kxtest::WriteFile("/win/also-going.exe", "x");
  kxtest::WriteFile("/win/new.exe", "x");
  Add("/win/going.exe");
  Add("/win/also-going.exe");
  Click("SelectAllButton");
  Click("ResultViewDeleteButton");
  Add("/win/new.exe", "infected with NEW");
  Add("/win/going.exe", "infected with AGAIN");
  // A second Delete now takes only what is not being deleted: nothing new is checked.
  Click("ResultViewDeleteButton");
  ASSERT_TRUE(WaitForDelete());
  EXPECT_FALSE(Exists("/win/going.exe"));
  EXPECT_FALSE(Exists("/win/also-going.exe"));
  EXPECT_TRUE(Exists("/win/new.exe"));
  const auto rows = Rows();
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"/win/new.exe"}));
  EXPECT_EQ(rows[0].status, "infected with NEW");
  EXPECT_FALSE(rows[0].checked);
  EXPECT_EQ(SelectionNumber, 1u);
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_FALSE(Sensitive("ActionBox"));
  EXPECT_TRUE(FindResult("/win/new.exe"));
  EXPECT_FALSE(FindResult("/win/going.exe"));
}

// Clear right after Delete: the files asked for are removed all the same, and no
// outcome of theirs touches a row made after the clear, not even one of the same name.
TEST_F(ResultArea, ClearRightAfterDeleteLeavesTheNewRowsAlone) {
  mkdir("/win/batch", 0755);
  for (int i = 0; i < 500; ++i) {
    const std::string name = "/win/batch/f" + std::to_string(i);
    kxtest::WriteFile(name, "x");
    Add(name);
  }
  kxtest::WriteFile("/win/kept.exe", "x");
  Click("SelectAllButton");
  Click("ResultViewDeleteButton");
  Click("ClearListButton");
  EXPECT_TRUE(Rows().empty());
  Add("/win/kept.exe", "infected with K");
  Add("/win/batch/f499", "infected with AGAIN");
  Click("SelectAllButton");
  ASSERT_TRUE(WaitForDelete());
  for (int i = 0; i < 500; ++i) ASSERT_FALSE(Exists(("/win/batch/f" + std::to_string(i)).c_str())) << i;
  EXPECT_TRUE(Exists("/win/kept.exe"));
  const auto rows = Rows();
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"/win/kept.exe", "/win/batch/f499"}));
  EXPECT_EQ(rows[0].status, "infected with K");
  EXPECT_EQ(rows[1].status, "infected with AGAIN");
  EXPECT_EQ(SelectionNumber, 2u);
  EXPECT_EQ(SelectedNumber, 2u);
  EXPECT_TRUE(Sensitive("ClearListButton"));
}

// The file under a checked name replaced since the check, in the ways that happen.
TEST_F(ResultArea, DeleteLeavesAFileReplacedSinceTheCheckAndSaysWhy) {
  const char* const other = "not deleted: the name leads to another file than the one checked";
  // A file that is not, or no longer, the one the check read.
  const char* const changed = "not deleted: the file changed since the check";
  const struct {
    const char* name;
    void (*replace)();
    const char* status;  // empty: the row goes
    const char* survivor;  // a file that must still be there, or null
  } cases[] = {
      {"a new file renamed over it",
       [] {
         kxtest::WriteFile("/win/r/new", "new");
         ASSERT_EQ(rename("/win/r/new", "/win/r/victim.exe"), 0);
       },
       changed, "/win/r/victim.exe"},
      {"its directory swapped for a link",
       [] {
         kxtest::WriteFile("/win/elsewhere/victim.exe", "never checked");
         ASSERT_EQ(rename("/win/r", "/win/r-moved"), 0);
         ASSERT_EQ(symlink("/win/elsewhere", "/win/r"), 0);
       },
       other, "/win/elsewhere/victim.exe"},
      {"a symbolic link put in its place",
       [] {
         kxtest::WriteFile("/win/elsewhere/victim.exe", "never checked");
         ASSERT_EQ(symlink("/win/elsewhere/victim.exe", "/win/r/link"), 0);
         ASSERT_EQ(rename("/win/r/link", "/win/r/victim.exe"), 0);
       },
       changed, "/win/elsewhere/victim.exe"},
      {"removed since", [] { ASSERT_EQ(unlink("/win/r/victim.exe"), 0); }, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_ClearListButton_clicked(nullptr, nullptr);
    std::filesystem::remove_all("/win/r");
    std::filesystem::remove_all("/win/r-moved");
    std::filesystem::remove_all("/win/elsewhere");
    kxtest::WriteFile("/win/r/victim.exe", "checked");
    Add("/win/r/victim.exe");
    c.replace();
    Toggle("0");
    Delete();
    const auto rows = Rows();
    if (*c.status == '\0') {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].status, c.status);
      EXPECT_TRUE(rows[0].checked);
    }
    if (c.survivor != nullptr) {
      EXPECT_TRUE(Exists(c.survivor)) << c.survivor;
    }
  }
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

// Cure would take files that a running Delete is removing: it waits for the Delete.
TEST_F(ResultArea, CureIsRefusedWhileADeleteRuns) {
  kxtest::WriteFile("/win/d.exe", "x");
  kxtest::WriteFile("/win/dir.exe/inside", "x");
  Add("/win/d.exe");
  Add("/win/dir.exe");
  Click("SelectAllButton");
  GtkWidget* start = gtk_toggle_button_new();
  g_object_ref_sink(start);
  GtkWidget* saved = StartButton;
  StartButton = start;
  Click("ResultViewDeleteButton");
  Click("CureButton");
  EXPECT_FALSE(Cureing);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(start)));
  EXPECT_TRUE(WaitForDelete());
  // The row that stayed can be cured now.
  Click("CureButton");
  StartButton = saved;
  EXPECT_TRUE(Cureing);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(start)));
  gtk_widget_destroy(start);
  g_object_unref(start);
  Cureing = false;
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

// Select all takes the rows with a detection, in the row itself or in a member of
// an archive; a row that reports a problem is most likely a clean file, and Delete
// must not take it unasked. One checked by hand stays checked.
TEST_F(ResultArea, SelectAllTakesTheDetectionsOnly) {
  const struct {
    const char* name;
    const char* status;
    const char* member_status;  // a nested row's, when not null
    bool taken;
  } cases[] = {
      {"/win/virus.com", "infected with Eicar-Test-Signature", nullptr, true},
      {"/win/maybe.exe", "probably infected with Heuristics.Broken", nullptr, true},
      {"/win/ads.exe", "contains an advertising software PUA.Ads", nullptr, true},
      {"/win/kept.com", "incurable", nullptr, true},
      {"/win/box.zip", "archive ZIP", "infected with Eicar-Test-Signature", true},
      {"/win/big.iso", "scanning of this object is aborted", nullptr, false},
      {"/win/huge.bin", "not enough memory to extract!", nullptr, false},
      {"/win/locked.txt", "cannot open file with error: Permission denied", nullptr, false},
      {"/win/deep.zip", "archive ZIP", "nesting limit!", false},
      {"/win/gone.com", "deleted!", nullptr, false},
      {"/win/infected with X.txt", "read error!", nullptr, false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    GtkTreeIter row = Add(c.name, c.status);
    if (c.member_status != nullptr) Add(std::string(c.name) + "/member", c.member_status, &row);
    if (c.taken) expected.push_back(c.name);
  }
  auto checked = [] {
    std::vector<std::string> names;
    for (const auto& row : Rows())
      if (row.checked) names.push_back(row.name);
    return names;
  };
  Click("SelectAllButton");
  EXPECT_EQ(checked(), expected);
  EXPECT_EQ(SelectedNumber, expected.size());
  EXPECT_EQ(SelectAllLabel(), "Select none");
  EXPECT_TRUE(Sensitive("ActionBox"));

  Click("SelectAllButton");
  EXPECT_EQ(checked(), std::vector<std::string>{});
  Toggle("5");  // the check cut short, by hand
  Click("SelectAllButton");
  expected.insert(expected.begin() + 5, "/win/big.iso");
  EXPECT_EQ(checked(), expected);
  EXPECT_EQ(SelectedNumber, expected.size());
}
