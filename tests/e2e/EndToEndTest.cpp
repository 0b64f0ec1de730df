// The product as a user meets it: the scanner, its base and its settings file
// installed, the front-end started for the first time, a check of /win/ and a cure.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ConfHolder.h"
#include "MainWindow.h"
#include "QuarantineStore.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "SystemPaths.h"
#include "GuiTestSupport.h"
#include "ProductFixture.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

using kxtest::Eicar;
using kxtest::Idle;
using kxtest::InstallProduct;
using kxtest::Shell;

void CheckRow(const std::string& name) {
  GtkTreeModel* model = GTK_TREE_MODEL(ResultStore);
  GtkTreeIter row;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    gchar* shown = nullptr;
    gtk_tree_model_get(model, &row, 1, &shown, -1);
    const bool match = name == shown;
    g_free(shown);
    if (!match) continue;
    gchar* path = gtk_tree_model_get_string_from_iter(model, &row);
    fileTreeRowActive_toggle(nullptr, path, GetResultTreeView());
    g_free(path);
    return;
  }
  FAIL() << "no row " << name;
}

}  // namespace

TEST(EndToEnd, ACheckFindsTheInfectedFilesAndACureDeletesTheIncurableOne) {
  // Installed as the README's run command installs them.
  ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());

  // The user's files: EICAR plain and inside a zip inside a tar.gz, a clean archive,
  // a clean file and a link that leads nowhere.
  const std::string eicar = Eicar();
  ASSERT_EQ(eicar.size(), 68u);
  kxtest::WriteFile("/win/downloads/eicar.com", eicar);
  kxtest::WriteFile("/win/downloads/letter.txt", "Dear friend,\n");
  kxtest::WriteFile("/win/build/work/eicar.com", eicar);
  kxtest::WriteFile("/win/build/work/notes.txt", "notes\n");
  ASSERT_TRUE(Shell("cd /win/build/work && zip -q inner.zip eicar.com notes.txt && tar czf ../../backup.tar.gz inner.zip"));
  ASSERT_TRUE(Shell("rm -rf /win/build"));
  kxtest::WriteFile("/win/src/readme.txt", "a clean archive\n");
  ASSERT_TRUE(Shell("cd /win/src && zip -q ../clean.zip readme.txt && cd / && rm -rf /win/src"));
  ASSERT_EQ(symlink("/nonexistent/target", "/win/broken-link"), 0);

  std::optional<ProgramIcons> icons;
  KxGladeInit window;
  int argc = 1;
  char name[] = "KorvexGUI_Unix";
  char* args[] = {name, nullptr};
  char** argv = args;
  ASSERT_EQ(StartUp(&argc, &argv, window, [&] { icons.emplace(); }), StartUpResult::Ok);
  // The first start linked the installed base into the user's tree.
  struct stat link_status;
  ASSERT_EQ(lstat((std::string(getenv("HOME")) + "/.korvex/local-bases/eicar.ndb.vdb").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 60s)) << "the check did not end";

  // The default targets are the entries of /win/, named relative to it; the order of
  // the top-level rows follows the order in which /win/ lists its entries.
  auto rows = kxtest::ResultTreeRows();
  // The link that leads nowhere could not be opened: it is counted, so it is listed.
  const std::string link_row = "broken-link | cannot open file with error: No such file or directory";
  const auto link = std::find(rows.begin(), rows.end(), link_row);
  EXPECT_NE(link, rows.end()) << ::testing::PrintToString(rows);
  if (link != rows.end()) rows.erase(link);
  const std::vector<std::string> archive_rows = {
      "backup.tar.gz | archive GZIP",
      "  backup.tar | archive TAR",
      "    inner.zip | archive ZIP",
      "      eicar.com | infected with Eicar-Test-Signature",
  };
  const std::string plain_row = "downloads/eicar.com | infected with Eicar-Test-Signature";
  std::vector<std::string> expected = archive_rows;
  if (!rows.empty() && rows.front() == plain_row)
    expected.insert(expected.begin(), plain_row);
  else
    expected.push_back(plain_row);
  EXPECT_EQ(rows, expected);
  EXPECT_NE(getMainConf().GetValueS("EngineVersion"), "");
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 1);

  // Cure the plain file with incurable files set to be deleted.
  getMainConf().SetValueS("IncurableFiles", "Delete");
  CheckRow("downloads/eicar.com");
  on_CureButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 60s)) << "the cure did not end";
  EXPECT_EQ(access("/win/downloads/eicar.com", F_OK), -1);
  EXPECT_EQ(access("/win/downloads/letter.txt", F_OK), 0);
  EXPECT_EQ(access("/win/backup.tar.gz", F_OK), 0);
  // Only the cured row changes; a cure adds no rows.
  for (std::string& row : expected)
    if (row == plain_row) row = "downloads/eicar.com | moved to quarantine!";
  rows = kxtest::ResultTreeRows();
  rows.erase(std::remove(rows.begin(), rows.end(), link_row), rows.end());
  EXPECT_EQ(rows, expected);
  EXPECT_FALSE(Cureing);
  // A user's deletions go into the user's quarantine, from which the file comes back.
  std::string message;
  const std::unique_ptr<kx::quarantine::Store> store =
      kx::quarantine::Store::Open(std::string(getenv("HOME")) + "/.korvex/quarantine", &message);
  ASSERT_TRUE(store) << message;
  const std::vector<kx::quarantine::Item> items = store->Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].original_path, "/win/downloads/eicar.com");
  EXPECT_EQ(items[0].threat, "Eicar-Test-Signature");
  int error = 0;
  EXPECT_EQ(store->Restore(items[0].id, "/win/downloads/eicar (restored).com", &error),
            kx::quarantine::RestoreResult::Restored);
  EXPECT_EQ(access("/win/downloads/eicar (restored).com", F_OK), 0);

  // A picture of the result for people to look at.
  while (gtk_events_pending()) gtk_main_iteration();
  mkdir(KX_BINARY_DIR "/screenshots", 0755);
  kxtest::x11::Screenshot(KX_BINARY_DIR "/screenshots/end-to-end.png");
}

namespace {

using kxtest::StatusBarText;

// Texts of the visible message windows, main and secondary text together.
std::vector<std::string> MessageWindows() {
  std::vector<std::string> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !GTK_WIDGET_VISIBLE(GTK_WIDGET(item->data))) continue;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(item->data, "text", &text, "secondary-text", &secondary, nullptr);
    found.push_back(std::string(text ? text : "") + " " + (secondary ? secondary : ""));
    g_free(text);
    g_free(secondary);
  }
  g_list_free(windows);
  return found;
}

enum class Home { Missing, ReadOnly };

class WithoutAUsableHome : public ::testing::TestWithParam<Home> {};

}  // namespace

// The user's tree cannot be made, so the scanner gets no base to load: the check
// cannot work, and the window must not pass it off as a clean one.
TEST_P(WithoutAUsableHome, ACheckThatLoadsNoSignaturesSaysSoAndDoesNotLookClean) {
  InstallProduct();
  kxtest::WriteFile("/win/downloads/eicar.com", Eicar());
  if (GetParam() == Home::Missing) {
    setenv("HOME", "/nonexistent/home", 1);
  } else {
    const std::string home = kxtest::MakeTempDir("ro-home");
    ASSERT_EQ(mount("kx-ro-home", home.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
    setenv("HOME", home.c_str(), 1);
  }

  KxGladeInit window;
  int argc = 1;
  char name[] = "KorvexGUI_Unix";
  char* args[] = {name, nullptr};
  char** argv = args;
  ASSERT_EQ(StartUp(&argc, &argv, window), StartUpResult::Ok);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(Idle, 60s)) << "the check did not end";
  while (gtk_events_pending()) gtk_main_iteration();

  const std::string status_bar = StatusBarText();
  for (const char* text : {"The check ended with an error.", "The scanner ended with error status 2.",
                           "korvex: no virus signatures loaded"})
    EXPECT_NE(status_bar.find(text), std::string::npos) << text << " not in: " << status_bar;
  const std::vector<std::string> windows = MessageWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(windows[0].find("korvex: no virus signatures loaded"), std::string::npos) << windows[0];
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, WithoutAUsableHome, ::testing::Values(Home::Missing, Home::ReadOnly),
                         [](const ::testing::TestParamInfo<Home>& info) {
                           return std::string(info.param == Home::Missing ? "Missing" : "ReadOnly");
                         });
