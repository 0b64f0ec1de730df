// Names as users really have them, and as an attacker would choose them, run end to
// end through the real scanner and the real window: every infected file gets one row
// under its exact name, and Delete and Cure act on exactly those files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "QuarantineStore.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "TestSupport.h"
#include "UserRecords.h"

using namespace std::chrono_literals;

using kxtest::TopLevelRows;

namespace {

// Below /win/h, the one default target. Each holds EICAR.
std::vector<std::string> InfectedNames() {
  std::vector<std::string> names = {
      // Status phrases as whole directory names, inside names and after blanks.
      "archive/eicar.com", "Ok/eicar.com", "Oktober/x.exe", "My Ok files/x", "skipped/x", "cured!/x",
      "deleted!/x", "infected with X/x", "- Ok/x", "x - Ok", "y probably", "z - archive ZIP",
      "Total virus records: 1", "w infected with modification of", "e - cannot open file with error: e",
      // Depth markers, blanks at either end, the escape character, bytes that are not UTF-8.
      ">deep", " lead", "trail ", "trail  ", "back\\slash", "esc\\x41", "caf\xe9 \xff.com",
      // A name that spells a path once its line breaks are recoded.
      "a\n..\nvictim.txt"};
  for (int c = 1; c < 0x20; ++c) names.push_back("c" + std::string(1, static_cast<char>(c)) + "x");
  names.push_back("c\x7fx");
  return names;
}

// Clean files whose names a wrong reading of the infected ones would produce.
const std::vector<std::string> kDecoys = {"x", "y", "z", "w", "e", "deep", "lead", "trail", "back", "esc",
                                          "nl?b", "?kra", "victim.txt", "a", "c?x", "cx", "Okra/a.txt",
                                          "Total virus records", "caf? ?.com", "My"};

const std::string kTree = "/win/h/";

// Every file of the tree with its contents.
void ListTree(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>* files) {
  DIR* stream = opendir(dir.c_str());
  ASSERT_NE(stream, nullptr) << dir;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    ASSERT_EQ(lstat((dir + name).c_str(), &status), 0);
    if (S_ISDIR(status.st_mode))
      ListTree(dir + name + "/", prefix + name + "/", files);
    else
      (*files)[prefix + name] = kxtest::ReadFile(dir + name);
  }
  closedir(stream);
}

std::map<std::string, std::string> TreeFiles() {
  std::map<std::string, std::string> files;
  ListTree(kTree, "", &files);
  return files;
}

class HostileNames : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    eicar_ = kxtest::Eicar();
    for (const std::string& name : kDecoys) kxtest::WriteFile(kTree + name, "clean " + name + "\n");
    ASSERT_NO_FATAL_FAILURE(PlantInfected());
    int argc = 1;
    char program[] = "KorvexGUI_Unix";
    char* args[] = {program, nullptr};
    char** argv = args;
    ASSERT_EQ(StartUp(&argc, &argv, window_, [&] { icons_.emplace(); }), StartUpResult::Ok);
  }

  void PlantInfected() {
    for (const std::string& name : InfectedNames()) kxtest::WriteFile(kTree + name, eicar_);
  }

  // What the tree should hold once every infected file is gone.
  static std::map<std::string, std::string> CleanTree(std::map<std::string, std::string> files) {
    for (const std::string& name : InfectedNames()) files.erase(name);
    return files;
  }

  static void RunToIdle(const char* what) {
    ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 120s)) << what << " did not end";
  }

  static void Check() {
    on_ClearListButton_clicked(nullptr, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    RunToIdle("the check");
  }

  // Each infected file has exactly one row, under its exact name, as infected.
  static void ExpectOneRowPerInfectedFile() {
    std::map<std::string, std::string> expected;
    for (const std::string& name : InfectedNames()) expected["h/" + name] = "infected with Eicar-Test-Signature";
    EXPECT_EQ(TopLevelRows(), expected);
  }

  std::string eicar_;
  std::optional<ProgramIcons> icons_;
};

TEST_F(HostileNames, DeleteRemovesExactlyTheReportedFilesAndRestoreBringsThemBack) {
  const auto before = TreeFiles();
  ASSERT_NO_FATAL_FAILURE(Check());
  ExpectOneRowPerInfectedFile();

  on_SelectAllButton_clicked(nullptr, nullptr);
  ASSERT_EQ(SelectedNumber, InfectedNames().size());
  on_ResultViewDeleteButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s)) << "the delete did not end";
  std::map<std::string, std::string> expected;
  for (const std::string& name : InfectedNames()) expected["h/" + name] = "moved to quarantine!";
  EXPECT_EQ(TopLevelRows(), expected);
  EXPECT_EQ(TreeFiles(), CleanTree(before));

  // Each name comes back from the quarantine exactly as it was.
  kx::quarantine::Store* store = kx::records::UserStore();
  ASSERT_NE(store, nullptr);
  const std::vector<kx::quarantine::Item> items = store->Items();
  ASSERT_EQ(items.size(), InfectedNames().size());
  for (const kx::quarantine::Item& item : items) {
    int error = 0;
    EXPECT_EQ(store->Restore(item.id, "", &error), kx::quarantine::RestoreResult::Restored) << item.original_path;
  }
  EXPECT_EQ(TreeFiles(), before);
}

TEST_F(HostileNames, DeleteWithoutTheQuarantineRemovesExactlyTheReportedFiles) {
  getMainConf().SetBool("Quarantine", false);
  const auto before = TreeFiles();
  ASSERT_NO_FATAL_FAILURE(Check());
  ExpectOneRowPerInfectedFile();

  on_SelectAllButton_clicked(nullptr, nullptr);
  on_ResultViewDeleteButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s)) << "the delete did not end";
  EXPECT_EQ(TopLevelRows(), (std::map<std::string, std::string>{}));
  EXPECT_EQ(TreeFiles(), CleanTree(before));
}

TEST_F(HostileNames, CureReachesExactlyTheReportedFiles) {
  const auto before = TreeFiles();
  ASSERT_NO_FATAL_FAILURE(Check());
  ExpectOneRowPerInfectedFile();

  getMainConf().SetValueS("IncurableFiles", "Delete");
  on_SelectAllButton_clicked(nullptr, nullptr);
  on_CureButton_clicked(nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(RunToIdle("the cure"));
  // Each row learnt what the scanner did to its own file, and nothing else changed.
  std::map<std::string, std::string> expected;
  for (const std::string& name : InfectedNames()) expected["h/" + name] = "moved to quarantine!";
  EXPECT_EQ(TopLevelRows(), expected);
  EXPECT_EQ(TreeFiles(), CleanTree(before));
  // Each file went into the user's quarantine under its exact name, and comes back.
  std::string message;
  const std::unique_ptr<kx::quarantine::Store> store =
      kx::quarantine::Store::Open(std::string(getenv("HOME")) + "/.korvex/quarantine", &message);
  ASSERT_TRUE(store) << message;
  std::set<std::string> kept;
  for (const kx::quarantine::Item& item : store->Items()) kept.insert(item.original_path);
  std::set<std::string> infected;
  for (const std::string& name : InfectedNames()) infected.insert("/win/h/" + name);
  EXPECT_EQ(kept, infected);
  for (const kx::quarantine::Item& item : store->Items()) {
    int error = 0;
    EXPECT_EQ(store->Restore(item.id, "", &error), kx::quarantine::RestoreResult::Restored) << item.original_path;
  }
  EXPECT_EQ(TreeFiles(), before);
}

// A directory on the way replaced by a link after the check: Delete removes nothing
// in the link's target, which was never checked, and says so.
TEST_F(HostileNames, DeleteTouchesNothingBehindADirectorySwappedSinceTheCheck) {
  ASSERT_NO_FATAL_FAILURE(Check());
  ExpectOneRowPerInfectedFile();
  kxtest::WriteFile("/win/elsewhere/eicar.com", "never checked\n");
  ASSERT_EQ(rename("/win/h/archive", "/win/archive-moved"), 0);
  ASSERT_EQ(symlink("/win/elsewhere", "/win/h/archive"), 0);

  on_SelectAllButton_clicked(nullptr, nullptr);
  on_ResultViewDeleteButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s)) << "the delete did not end";
  EXPECT_EQ(kxtest::ReadFile("/win/elsewhere/eicar.com"), "never checked\n");
  EXPECT_EQ(kxtest::ReadFile("/win/archive-moved/eicar.com"), eicar_);
  // The others went into the quarantine; that one stays, and its row says why.
  std::map<std::string, std::string> expected;
  for (const std::string& name : InfectedNames()) expected["h/" + name] = "moved to quarantine!";
  expected["h/archive/eicar.com"] = "not deleted: the name leads to another file than the one checked";
  EXPECT_EQ(TopLevelRows(), expected);
}

}  // namespace
