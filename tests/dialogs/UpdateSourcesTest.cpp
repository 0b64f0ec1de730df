// ClamAV's public mirror, entered into the user's own update list from the Options
// dialog's virus-base page (the system's list stays as it is), and the note that the
// system's freshclam keeps ClamAV's databases current already.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "OptionsDialog.h"
#include "SystemPaths.h"
#include "TestSupport.h"
#include "UpdateSources.h"

namespace {

// Only an uncommented mirror line for the public address counts, even with extra spaces, a
// trailing slash or a trailing comment; commented lines and other mirrors do not. Entering the
// mirror leaves a list that already holds it unchanged and otherwise keeps the old text as its
// start. Taking it out keeps every other line.
TEST(PublicMirror, EnteredAndTakenOutLeavingEveryOtherLine) {
  const std::string shipped =
      "# ClamAV's public database mirror. Remove the \"#\" ...\n# mirror https://database.clamav.net\n";
  const std::string own = "mirror http://127.0.0.1:8000   # my private one\nurl file:///srv/x.ndb";
  const struct {
    std::string list;
    bool holds;
  } cases[] = {
      {"", false},
      {shipped, false},
      {own, false},
      {"  mirror   https://database.clamav.net/   # spaces and a slash\n", true},
      {own + "\nmirror https://database.clamav.net\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(kx::HoldsPublicMirror(c.list), c.holds);
    const std::string entered = kx::WithPublicMirror(c.list, true);
    EXPECT_TRUE(kx::HoldsPublicMirror(entered));
    if (c.holds) {
      EXPECT_EQ(entered, c.list);
    }
    EXPECT_EQ(entered.rfind(c.list, 0), 0u) << "the lines there before stay first and unchanged";
    const std::string taken_out = kx::WithPublicMirror(entered, false);
    EXPECT_FALSE(kx::HoldsPublicMirror(taken_out));
    // Every other line comes back as it was (each ended by a line break).
    if (!c.holds) {
      EXPECT_EQ(taken_out, c.list.empty() || c.list.back() == '\n' ? c.list : c.list + "\n");
    }
  }
}

class UpdateSourcesPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // KX_SANDBOX must be set because this SetUp runs rm -rf on kx::ClamAVDatabaseDir and rewrites
    // the system list.
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this writes into " << kx::ClamAVDatabaseDir;
    // Removing the database directory means each test starts with no daily database, which the
    // label cases rely on.
    ASSERT_EQ(std::system((std::string("rm -rf ") + kx::ClamAVDatabaseDir).c_str()), 0);
    // The system list is written with the shipped text so that tests can check afterwards that
    // Apply left it exactly as written.
    kxtest::WriteFile(kSystemList, kShipped);
    ASSERT_EQ(kxtest::StartMainWindow(window_), StartUpResult::Ok);
    // own_list_ holds the path stored in UD_CustomKvlFile, read after the main window has started.
    own_list_ = getMainConf().GetValueS("UD_CustomKvlFile");
  }
  void TearDown() override {
    // The label test calls this between cases, so each case opens a new Options dialog.
    if (GtkWidget* dialog = Widget("OptionsDialog")) gtk_widget_destroy(dialog);
  }
  static GtkWidget* Widget(const char* name) {
    // Returns null whenever OptionsDialogXml is null, so a lookup made before Open gives null
    // instead of passing null to glade.
    return OptionsDialogXml() != nullptr ? glade_xml_get_widget(OptionsDialogXml(), name) : nullptr;
  }
  static void Open() {
    on_OptionButton_clicked(nullptr, nullptr);
    ASSERT_NE(Widget("OptionsDialog"), nullptr);
  }

  const std::string kSystemList = std::string(kx::BasesDir) + "/update.kvl";
  const std::string kShipped = "# ClamAV's public database mirror:\n# mirror https://database.clamav.net\n";
  KxGladeInit window_;
  std::string own_list_;
};

// Ticking the box writes nothing until Apply. Apply adds the mirror to the user's list, keeps that
// list's first line in front and leaves the system list untouched. Reopening the dialog shows the
// box ticked, taken from the file.
TEST_F(UpdateSourcesPage, ThePublicMirrorGoesIntoTheUsersOwnListOnApply) {
  kxtest::WriteFile(own_list_, "url file:///srv/bases/extra.hdb\n");
  Open();
  GtkWidget* box = Widget("PublicMirrorCheckButton");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), TRUE);
  EXPECT_FALSE(kx::FileHoldsPublicMirror(own_list_)) << "nothing is written before Apply";
  gtk_button_clicked(GTK_BUTTON(Widget("ApplySettingsButton")));
  const std::string own = kxtest::ReadFile(own_list_);
  EXPECT_TRUE(kx::HoldsPublicMirror(own)) << own;
  EXPECT_EQ(own.rfind("url file:///srv/bases/extra.hdb\n", 0), 0u) << own;
  EXPECT_EQ(kxtest::ReadFile(kSystemList), kShipped);

  // Opened again, the box shows the list; unticked and applied, the entry goes.
  gtk_widget_destroy(Widget("OptionsDialog"));
  Open();
  box = Widget("PublicMirrorCheckButton");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), FALSE);
  gtk_button_clicked(GTK_BUTTON(Widget("ApplySettingsButton")));
  EXPECT_FALSE(kx::FileHoldsPublicMirror(own_list_));
  EXPECT_NE(kxtest::ReadFile(own_list_).find("url file:///srv/bases/extra.hdb"), std::string::npos);
  EXPECT_EQ(kxtest::ReadFile(kSystemList), kShipped);
}

// The label shows when daily.cld was modified an hour ago, and it stays hidden when the file is
// missing or ten days old.
TEST_F(UpdateSourcesPage, ThePageSaysWhenTheSystemKeepsClamAVsDatabasesCurrent) {
  const std::string daily = std::string(kx::ClamAVDatabaseDir) + "/daily.cld";
  const struct {
    const char* what;
    long age_seconds;  // negative: no daily database
    bool said;
  } cases[] = {
      {"no databases", -1, false},
      {"refreshed an hour ago", 3600, true},
      {"last refreshed ten days ago", 10 * 24 * 3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(daily.c_str());
    if (c.age_seconds >= 0) {
      kxtest::WriteFile(daily, "ClamAV-VDB:...");
      // The modification time is set back by age_seconds through touch -d @seconds. Example: 3600
      // sets it one hour before now.
      const std::string when = std::to_string(static_cast<long long>(std::time(nullptr)) - c.age_seconds);
      ASSERT_EQ(std::system(("touch -d @" + when + " " + daily).c_str()), 0);
    }
    Open();
    GtkWidget* label = Widget("SystemDatabasesLabel");
    ASSERT_NE(label, nullptr);
    // The cast turns the macro's integer result into bool so that it compares with c.said.
    EXPECT_EQ(static_cast<bool>(GTK_WIDGET_VISIBLE(label)), c.said);
    TearDown();
  }
}

}  // namespace
