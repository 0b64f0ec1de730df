// ClamAV's databases of the system, as the system's freshclam keeps them, used by
// the checks of a user whose first start found them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>

#include "GuiTestSupport.h"
#include "MainWindow.h"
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
// built by ClamAV's own sigtool into ClamAV's directory.
void InstallSystemDatabase() {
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
  ASSERT_TRUE(kxtest::Shell("install -m 644 '" + work + "/daily.cud' " + kx::ClamAVDatabaseDir + "/daily.cud"));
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

}  // namespace
