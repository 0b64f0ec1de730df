// ClamAV's databases of the system, as the system's freshclam keeps them, used by
// the checks of a user whose first start found them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <regex>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ResultActions.h"
#include "OptionsDialog.h"
#include "ProductFixture.h"
#include "StockIcons.h"
#include "SystemPaths.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Text the shipped EICAR base does not know; the system's database below does.
const std::string kSample = "KX-DESKTOP-SYSTEM-SIGNATURE-TEST";

// An unsigned ClamAV database "daily.cud" holding one body signature for kSample,
// built by ClamAV's own sigtool into ClamAV's directory; with `form` "cld", the
// same database as freshclam keeps it once it has applied an update to it: its
// header, then the archive unpacked.
void InstallSystemDatabase(const std::string& form = "cud") {
  const std::string work = kxtest::MakeTempDir("sigtool");
  std::string hex;
  for (unsigned char c : kSample) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  kxtest::WriteFile(work + "/daily.ndb", "KxDesktop.System.Sig:0:*:" + hex + "\n");
  kxtest::WriteFile(work + "/COPYING", "test fixture\n");
  ASSERT_TRUE(kxtest::Shell("cd '" + work + "' && echo tester | sigtool --build=daily.cud --unsigned --cvd-version=1 "
                            "--no-cdiff --datadir='" + work + "/none' > sigtool.log 2>&1"))
      << kxtest::ReadFile(work + "/sigtool.log");
  if (form == "cld") {
    ASSERT_TRUE(kxtest::Shell("cd '" + work + "' && head -c 512 daily.cud > daily.cld && tail -c +513 daily.cud | "
                              "gunzip >> daily.cld"));
  }
  // As freshclam does: the new form in place, then the old one gone.
  ASSERT_TRUE(kxtest::Shell("install -m 644 '" + work + "/daily." + form + "' " + kx::ClamAVDatabaseDir + "/daily." +
                            form + " && rm -f " + kx::ClamAVDatabaseDir + "/daily." + (form == "cld" ? "cud" : "cld")));
}

class SystemSignatures : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    kxtest::WriteFile("/win/sample.txt", kSample + "\n");
    kxtest::WriteFile("/win/eicar.com", kxtest::Eicar());
  }

  void Start() {
    int argc = 1;
    char name[] = "KorvexGUI_Unix";
    char* args[] = {name, nullptr};
    char** argv = args;
    ASSERT_EQ(StartUp(&argc, &argv, window_, [&] { icons_.emplace(); }), StartUpResult::Ok);
  }

  void Check() {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the check did not end";
  }

  std::string SummaryLine() const {
    return gtk_label_get_text(GTK_LABEL(Widget("RunSummaryLabel")));
  }

  static std::string Bases() { return std::string(std::getenv("HOME")) + "/.korvex/local-bases"; }

  std::optional<ProgramIcons> icons_;
};

TEST_F(SystemSignatures, AFirstStartLinksThemAndTheNextCheckUsesThem) {
  ASSERT_NO_FATAL_FAILURE(InstallSystemDatabase());
  Start();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), (std::set<std::string>{"eicar.ndb.vdb", "daily.cud.vdb"}));
  char target[256] = {};
  ASSERT_GT(readlink((Bases() + "/daily.cud.vdb").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), std::string(kx::ClamAVDatabaseDir) + "/daily.cud");

  // The Options dialog's list of bases names it.
  on_OptionButton_clicked(nullptr, nullptr);
  ASSERT_NE(OptionsDialogXml(), nullptr);
  std::set<std::string> listed;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(glade_xml_get_widget(OptionsDialogXml(), "LoadBasesTreeView")));
  GtkTreeIter row;
  for (gboolean more = model && gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &row, 0, &text, -1);
    listed.insert(text != nullptr ? text : "");
    g_free(text);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"eicar.ndb.vdb", "daily.cud.vdb"}));
  gtk_widget_destroy(glade_xml_get_widget(OptionsDialogXml(), "OptionsDialog"));

  Check();
  const auto rows = kxtest::ResultTreeRows();
  const std::set<std::string> found(rows.begin(), rows.end());
  EXPECT_EQ(found, (std::set<std::string>{"sample.txt | infected with KxDesktop.System.Sig",
                                          "eicar.com | infected with Eicar-Test-Signature"}));
  EXPECT_TRUE(std::regex_match(SummaryLine(), std::regex("2 objects checked in [0-9.,]+ s: 2 infected"))) << SummaryLine();

  // A picture of the window with its summary line, for people to look at.
  gtk_window_move(GTK_WINDOW(Widget("KorvexScannerMainWindow")), 0, 0);
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  gdk_window_process_all_updates();
  mkdir(KX_BINARY_DIR "/screenshots", 0755);
  EXPECT_TRUE(kxtest::x11::Screenshot(KX_BINARY_DIR "/screenshots/summary-line.png"));
}

TEST_F(SystemSignatures, WithoutThemAStartAndACheckAreAsBefore) {
  Start();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), std::set<std::string>{"eicar.ndb.vdb"});
  Check();
  EXPECT_EQ(kxtest::ResultTreeRows(), std::vector<std::string>{"eicar.com | infected with Eicar-Test-Signature"});
  EXPECT_TRUE(std::regex_match(SummaryLine(), std::regex("2 objects checked in [0-9.,]+ s: 1 infected"))) << SummaryLine();
}

// The system's daily database changes between two checks in one window, as
// freshclam changes it, or the user's bases hold one the scanner cannot use.
// libclamav takes a ".cld" only with the signature of ClamAV's own builders, which a
// fixture cannot have: the "cld" form here is the same database, refused when
// loaded. Whether the check used it or went without it shows all the same.
struct ChangeCase {
  const char* name;
  const char* first_form;        // the system's daily database at start-up
  const char* first_summary;     // the first check's summary line, a pattern
  std::function<void()> change;  // between the two checks
  std::set<std::string> found;   // the second check's rows
  const char* summary;           // the second check's summary line, a pattern
  const char* status;            // the second check's status bar, a pattern
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class SystemSignatureChange : public SystemSignatures, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  // The windows that told of an incomplete check are closed as their user would.
  static void CloseMessages() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
      if (GTK_IS_MESSAGE_DIALOG(item->data)) gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(windows);
  }
  void TearDown() override { CloseMessages(); }
};

TEST_P(SystemSignatureChange, TheNextCheckInTheSameWindowFollowsIt) {
  const ChangeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(InstallSystemDatabase(c.first_form));
  Start();
  Check();
  EXPECT_TRUE(std::regex_match(SummaryLine(), std::regex(c.first_summary))) << SummaryLine();
  CloseMessages();
  on_ClearListButton_clicked(nullptr, nullptr);

  ASSERT_NO_FATAL_FAILURE(c.change());
  Check();
  const auto rows = kxtest::ResultTreeRows();
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), c.found);
  EXPECT_TRUE(std::regex_match(SummaryLine(), std::regex(c.summary))) << SummaryLine();
  EXPECT_TRUE(std::regex_match(StatusBar(), std::regex(c.status))) << StatusBar();
}

const std::set<std::string> kBoth{"sample.txt | infected with KxDesktop.System.Sig",
                                  "eicar.com | infected with Eicar-Test-Signature"};
const std::set<std::string> kEicar{"eicar.com | infected with Eicar-Test-Signature"};
const char* const kBothFound = "2 objects checked in [0-9.,]+ s: 2 infected";
const char* const kDailyRefused =
    "Incomplete check of 2 objects in [0-9.,]+ s: 1 infected, 1 virus base could not be used";
const char* const kIncomplete = "The check is incomplete\\. .*";

const ChangeCase kChanges[] = {
    {"CldBecomesCud", "cld", kDailyRefused, [] { InstallSystemDatabase("cud"); }, kBoth, kBothFound, ""},
    {"CudBecomesCld", "cud", kBothFound, [] { InstallSystemDatabase("cld"); }, kEicar, kDailyRefused,
     "The check is incomplete\\. .*local-bases/daily\\.cld\\.vdb: .*"},
    // The system no longer has it: nothing is missing from the check.
    {"Removed", "cud", kBothFound,
     [] { ASSERT_TRUE(kxtest::Shell(std::string("rm ") + kx::ClamAVDatabaseDir + "/daily.cud")); }, kEicar,
     "2 objects checked in [0-9.,]+ s: 1 infected", ""},
    // A base of the user's own that the scanner cannot load: what was found stands,
    // and the check says it is incomplete.
    {"UnusableBaseOfTheUsers", "cud", kBothFound,
     [] {
       kxtest::WriteFile(std::string(std::getenv("HOME")) + "/.korvex/local-bases/mine, \"quoted\".ndb.vdb",
                         "not a signature\n");
     },
     kBoth, "Incomplete check of 2 objects in [0-9.,]+ s: 2 infected, 1 virus base could not be used", kIncomplete},
};

INSTANTIATE_TEST_SUITE_P(SystemSignatures, SystemSignatureChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
