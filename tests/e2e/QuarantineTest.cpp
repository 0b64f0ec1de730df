// The quarantine and the history with the real scanner and the real window: Delete
// moves what the check found into the quarantine, the Quarantine window gives it back
// byte for byte or refuses to put it over something, and the History window tells
// how each run ended.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "QuarantineStore.h"
#include "QuarantineWindow.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "TargetList.h"
#include "SystemPaths.h"
#include "TestSupport.h"
#include "UserRecords.h"

using namespace std::chrono_literals;

namespace {

using kxtest::Shell;

// A widget named `name` inside `top`, depth first; null when none is.
GtkWidget* Named(GtkWidget* top, const char* name) {
  if (top == nullptr) return nullptr;
  if (g_strcmp0(gtk_widget_get_name(top), name) == 0) return top;
  if (!GTK_IS_CONTAINER(top)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(top));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = Named(GTK_WIDGET(child->data), name);
  g_list_free(children);
  return found;
}

// The text columns of a list, a row each, columns joined by " | ".
std::vector<std::string> ListRows(GtkWidget* view, const std::vector<int>& columns) {
  std::vector<std::string> rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    std::string row;
    for (const int column : columns) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &iter, column, &text, -1);
      if (!row.empty()) row += " | ";
      row += text != nullptr ? text : "";
      g_free(text);
    }
    rows.push_back(row);
  }
  return rows;
}

void SelectFirst(GtkWidget* view) {
  GtkTreePath* first = gtk_tree_path_new_first();
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), first);
  gtk_tree_path_free(first);
}

// Puts a script in the scanner's place; renamed over it, as the scanner may still
// be running (its resident engine).
void ReplaceScanner(const std::string& script) {
  const std::string temp = std::string(kx::ScannerProgram) + ".new";
  ASSERT_TRUE(Shell("printf \"" + script + "\" > " + temp + " && chmod 755 " + temp + " && mv " + temp + " " +
                    kx::ScannerProgram));
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The top-level rows as "name | status".
std::vector<std::string> TopRows() {
  std::vector<std::string> rows;
  for (const std::string& row : kxtest::ResultTreeRows())
    if (row.rfind(" ", 0) != 0) rows.push_back(row);
  return rows;
}

class QuarantineFlow : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    eicar_ = kxtest::Eicar();
    kxtest::WriteFile(kFile, eicar_);
    ASSERT_EQ(chmod(kFile, 0750), 0);
    const struct timeval times[2] = {{1500000000, 250000}, {1600000000, 500000}};
    ASSERT_EQ(utimes(kFile, times), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  void TearDown() override {
    for (const char* name : {"QuarantineWindow", "HistoryWindow"})
      if (GtkWidget* window = kxtest::TopLevelNamed(name)) gtk_widget_destroy(window);
  }

  static void Check() {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the check did not end";
  }

  static void DeleteAll() {
    on_SelectAllButton_clicked(nullptr, nullptr);
    on_ResultViewDeleteButton_clicked(nullptr, nullptr);
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s)) << "the delete did not end";
  }

  GtkWidget* OpenQuarantine() {
    on_QuarantineButton_clicked(Widget("QuarantineButton"), nullptr);
    GtkWidget* window = kxtest::TopLevelNamed("QuarantineWindow");
    EXPECT_NE(window, nullptr);
    return window;
  }

  static constexpr const char* kFile = "/win/q/eicar.com";
  std::string eicar_;
};

TEST_F(QuarantineFlow, DeleteMovesTheFileIntoTheQuarantineAndRestoreBringsItBackExactly) {
  ASSERT_NO_FATAL_FAILURE(Check());
  // As the Delete finds it: the check's reading may have set its access time.
  const struct stat before = StatusOf(kFile);
  ASSERT_EQ(TopRows(), (std::vector<std::string>{"q/eicar.com | infected with Eicar-Test-Signature"}));
  ASSERT_NO_FATAL_FAILURE(DeleteAll());

  // The row stays and says where the file went; the file is away from its place.
  EXPECT_EQ(TopRows(), (std::vector<std::string>{"q/eicar.com | moved to quarantine!"}));
  EXPECT_EQ(access(kFile, F_OK), -1);
  EXPECT_EQ(SelectedNumber, 0u);

  GtkWidget* window = OpenQuarantine();
  ASSERT_NE(window, nullptr);
  GtkWidget* list = Named(window, "QuarantineList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListRows(list, {1, 2, 3}), (std::vector<std::string>{"eicar.com | /win/q | Eicar-Test-Signature"}));
  // The item belongs to the check that found it.
  kx::quarantine::Store* store = kx::records::UserStore();
  ASSERT_NE(store, nullptr);
  const std::vector<kx::quarantine::Run> runs = store->Runs();
  ASSERT_FALSE(runs.empty());
  ASSERT_EQ(store->Items().size(), 1u);
  EXPECT_EQ(store->Items().front().run_id, runs.front().id);

  SelectFirst(list);
  gtk_button_clicked(GTK_BUTTON(Named(window, "QuarantineRestoreButton")));
  // Its status before the read below touches its access time.
  const struct stat after = StatusOf(kFile);
  EXPECT_EQ(kxtest::ReadFile(kFile), eicar_);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_TRUE(ListRows(list, {1}).empty());
  EXPECT_TRUE(kxtest::VisibleMessages().empty());
}

TEST_F(QuarantineFlow, RestoreOverAFileThatTookTheNameIsRefusedAndTouchesNothing) {
  ASSERT_NO_FATAL_FAILURE(Check());
  ASSERT_NO_FATAL_FAILURE(DeleteAll());
  kxtest::WriteFile(kFile, "the user's new file\n");

  GtkWidget* window = OpenQuarantine();
  ASSERT_NE(window, nullptr);
  GtkWidget* list = Named(window, "QuarantineList");
  SelectFirst(list);
  gtk_button_clicked(GTK_BUTTON(Named(window, "QuarantineRestoreButton")));
  EXPECT_EQ(kxtest::ReadFile(kFile), "the user's new file\n");
  EXPECT_EQ(ListRows(list, {1}).size(), 1u) << "the item left the quarantine";
  const std::vector<std::string> messages = kxtest::VisibleMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages.front().find("Restore as"), std::string::npos) << messages.front();
}

TEST_F(QuarantineFlow, WithTheQuarantineTurnedOffDeleteDeletes) {
  getMainConf().SetBool("Quarantine", false);
  ASSERT_NO_FATAL_FAILURE(Check());
  ASSERT_NO_FATAL_FAILURE(DeleteAll());
  EXPECT_TRUE(TopRows().empty());
  EXPECT_EQ(access(kFile, F_OK), -1);
  kx::quarantine::Store* store = kx::records::UserStore();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->Items().empty());
}

TEST_F(QuarantineFlow, ACureThatDeletesMovesIntoTheQuarantine) {
  ASSERT_NO_FATAL_FAILURE(Check());
  getMainConf().SetValueS("InfectedFiles", "Delete");
  getMainConf().SetValueS("IncurableFiles", "Delete");
  on_SelectAllButton_clicked(nullptr, nullptr);
  on_CureButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the cure did not end";
  EXPECT_EQ(TopRows(), (std::vector<std::string>{"q/eicar.com | moved to quarantine!"}));
  EXPECT_EQ(access(kFile, F_OK), -1);

  kx::quarantine::Store* store = kx::records::UserStore();
  ASSERT_NE(store, nullptr);
  const std::vector<kx::quarantine::Item> items = store->Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front().original_path, kFile);
  EXPECT_EQ(items.front().threat, "Eicar-Test-Signature");
  // Recorded as the cure's, the newest run.
  const std::vector<kx::quarantine::Run> runs = store->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs.front().cure);
  EXPECT_EQ(items.front().run_id, runs.front().id);
  EXPECT_EQ(runs.front().removed, 1);
  int error = 0;
  ASSERT_EQ(store->Restore(items.front().id, "", &error), kx::quarantine::RestoreResult::Restored) << error;
  EXPECT_EQ(kxtest::ReadFile(kFile), eicar_);
}

// The history tells a finished check from a stopped one and from one that failed,
// newest first, with the scanner's reason for the failure.
TEST_F(QuarantineFlow, HistoryTellsAFinishedAStoppedAndAFailedCheckApart) {
  ASSERT_NO_FATAL_FAILURE(Check());

  // A scanner that takes its time, stopped; then one that cannot work.
  ASSERT_NO_FATAL_FAILURE(ReplaceScanner("#!/bin/sh\\nexec sleep 30\\n"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  ASSERT_TRUE(ScannerRunning());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 20s)) << "the stopped check did not end";
  ASSERT_NO_FATAL_FAILURE(ReplaceScanner("#!/bin/sh\\necho 'korvex: no virus base can be read' >&2\\nexit 2\\n"));
  ASSERT_NO_FATAL_FAILURE(Check());

  on_HistoryItem_activate(Widget("HistoryItem"), nullptr);
  GtkWidget* window = kxtest::TopLevelNamed("HistoryWindow");
  ASSERT_NE(window, nullptr);
  GtkWidget* runs = Named(window, "HistoryRunList");
  ASSERT_NE(runs, nullptr);
  const std::vector<std::string> endings = ListRows(runs, {2, 5});
  ASSERT_EQ(endings.size(), 3u);
  EXPECT_EQ(endings[0].rfind("Check (full) | failed: ", 0), 0u) << endings[0];
  EXPECT_NE(endings[0].find("korvex: no virus base can be read"), std::string::npos) << endings[0];
  EXPECT_EQ(endings[1], "Check (full) | stopped");
  EXPECT_EQ(endings[2], "Check (full) | finished");

  // The finished check's rows, read-only, as the view showed them.
  GtkTreePath* oldest = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(runs)), oldest);
  gtk_tree_path_free(oldest);
  EXPECT_EQ(ListRows(Named(window, "HistoryRowList"), {0, 1}),
            (std::vector<std::string>{"q/eicar.com | infected with Eicar-Test-Signature"}));
  EXPECT_FALSE(GTK_WIDGET_SENSITIVE(Named(window, "HistoryRestoreButton")));
}

}  // namespace
