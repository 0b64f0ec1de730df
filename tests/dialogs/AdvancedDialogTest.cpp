// The Advanced dialog in the real main window, loaded from its real description.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "AdvancedDialog.h"
#include "ConfHolder.h"
#include "DialogLook.h"
#include "GuiTestSupport.h"
#include "OptionsDialog.h"
#include "SettingsCommands.h"
#include "SystemPaths.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// The fixture runs on a started main window, and the dialog's widgets are looked up by name in the
// dialog's loaded description.
class Advanced : public kxtest::MainWindowTest {
 protected:
  // Destroying a still open dialog means the next Open builds a new one from the main settings as
  // they are then.
  void TearDown() override {
    if (GtkWidget* dialog = Widget("Advanced")) gtk_widget_destroy(dialog);
  }

  // Returns null until the dialog description has been loaded once.
  static GtkWidget* Widget(const char* name) {
    return AdvancedDialogXml() != nullptr ? glade_xml_get_widget(AdvancedDialogXml(), name) : nullptr;
  }
  // Calls the menu handler directly; the ASSERT here ends only this helper, so tests go on even if
  // no dialog appeared.
  static void Open() {
    on_AdvancedOpt_activate(nullptr, nullptr);
    ASSERT_NE(Widget("Advanced"), nullptr);
  }
  static bool Active(const char* name) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(name))); }
  static void Choose(const char* name) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(name)), TRUE); }
  static bool Sensitive(const char* name) { return GTK_WIDGET_SENSITIVE(Widget(name)); }
  static int Index(const char* name) { return gtk_combo_box_get_active(GTK_COMBO_BOX(Widget(name))); }
  static std::string Text(const char* name) { return gtk_entry_get_text(GTK_ENTRY(Widget(name))); }
  // The working copy the dialog edits; getMainConf() changes only when Apply is clicked.
  static ConfHolder& Copy() { return getAdvancedConf(); }

};

// Answers the text dialog with `text` once it is on screen.
gboolean AnswerTextDialog(gpointer text) {
  // Looks for a mapped top-level window named TextDialog; returning TRUE keeps the timeout polling
  // until it is shown, FALSE removes the timeout after the text is entered and applied.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* at = windows; at != nullptr; at = at->next)
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(at->data)), "TextDialog") == 0 && GTK_WIDGET_MAPPED(at->data))
      dialog = GTK_WIDGET(at->data);
  // Frees only the list; the windows themselves are still owned by GTK.
  g_list_free(windows);
  if (dialog == nullptr) return TRUE;
  GladeXML* xml = glade_get_widget_tree(dialog);
  gtk_entry_set_text(GTK_ENTRY(glade_xml_get_widget(xml, "TextEntry")), static_cast<const char*>(text));
  gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(xml, "ApplyButton")));
  return FALSE;
}

}  // namespace

TEST_F(Advanced, TheSystemLogRuleAndTheWayBackToAFile) {
  getMainConf().SetValueS("LogFileName", "syslog");
  Open();
  // A default-constructed ConfHolder holds the defaults, so the entry is expected to show the
  // default file name when the store says syslog.
  const std::string default_file = ConfHolder().GetValueS("LogFileName");
  EXPECT_TRUE(Active("sys_log_radiobutton"));
  EXPECT_EQ(Text("file_name_entry"), default_file);
  EXPECT_FALSE(Sensitive("log_file_name_panel"));
  EXPECT_TRUE(Sensitive("sys_log_panel"));
  EXPECT_EQ(Copy().GetValueS("LogFileName"), "syslog");

  // Choosing the file radio stores the entry text as it is at that moment, here still the default.
  Choose("file_name_radiobutton");
  EXPECT_EQ(Copy().GetValueS("LogFileName"), default_file);
  EXPECT_TRUE(Sensitive("log_file_name_panel"));
  EXPECT_FALSE(Sensitive("sys_log_panel"));
  // Typing is read when the radio is chosen, not while typing.
  gtk_entry_set_text(GTK_ENTRY(Widget("file_name_entry")), "/win/my.log");
  EXPECT_EQ(Copy().GetValueS("LogFileName"), default_file);
  Choose("sys_log_radiobutton");
  EXPECT_EQ(Copy().GetValueS("LogFileName"), "syslog");
  Choose("file_name_radiobutton");
  // The typed path reaches the copy only now, when the file radio is chosen again.
  EXPECT_EQ(Copy().GetValueS("LogFileName"), "/win/my.log");
}

// A menu is selected only for an exact, case-sensitive match: Local0 gives row 3, local0 and the
// empty string give -1, and the stored value stays as it was.
TEST_F(Advanced, OptionMenusSelectOnlyExactValues) {
  const struct {
    const char* facility;
    int index;
  } cases[] = {{"Local0", 3}, {"local0", -1}, {"Daemon", 0}, {"User", 11}, {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facility);
    getMainConf().SetValueS("SyslogFacility", c.facility);
    Open();
    EXPECT_EQ(Index("facility_optionmenu"), c.index);
    EXPECT_EQ(Copy().GetValueS("SyslogFacility"), c.facility);  // kept until the user picks
    // Closing before the next round makes Open read the newly stored facility.
    gtk_widget_destroy(Widget("Advanced"));
  }
  getMainConf().SetValueS("UD_LogLevel", "Quiet");
  getMainConf().SetValueS("SyslogPriority", "alert");
  Open();
  EXPECT_EQ(Index("updater_log_level_optionmenu"), 5);
  // alert does not match any row, but picking row 2 stores Alert, the row's own spelling.
  EXPECT_EQ(Index("priority_optionmenu"), -1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget("priority_optionmenu")), 2);
  EXPECT_EQ(Copy().GetValueS("SyslogPriority"), "Alert");
}

// Only 10, 0 and -10 have a radio; any other priority leaves all three off and is kept unchanged
// in the copy.
TEST_F(Advanced, PriorityRadiosShowOnlyTheirOwnValuesAndStoreTheChoice) {
  const struct {
    int priority;
    const char* active;  // null: none of the three
  } cases[] = {{10, "high_scan_priority_radio_button"}, {0, "normal_scan_priority_radiobutton"},
               {-10, "low_scan_priority_radiobutton"},  {-5, nullptr}, {3, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    getMainConf().SetInt("ScanPriority", c.priority);
    Open();
    for (const char* name : {"high_scan_priority_radio_button", "normal_scan_priority_radiobutton",
                             "low_scan_priority_radiobutton"})
      EXPECT_EQ(Active(name), c.active != nullptr && std::string(name) == c.active) << name;
    EXPECT_EQ(Copy().GetInt("ScanPriority"), c.priority);
    gtk_widget_destroy(Widget("Advanced"));
  }
  Open();
  Choose("low_scan_priority_radiobutton");
  EXPECT_EQ(Copy().GetInt("ScanPriority"), -10);
}

// The extension list and its buttons are usable only while ByType is chosen.
TEST_F(Advanced, TheFileTypeListFollowsByType) {
  getMainConf().SetValueS("ScanFiles", "ByFormat");
  Open();
  EXPECT_TRUE(Active("by_format_sm_radiobutton"));
  EXPECT_FALSE(Sensitive("ExectionsList"));
  EXPECT_FALSE(Sensitive("ExectionsButtons"));
  Choose("by_type_sm_radiobutton");
  EXPECT_EQ(Copy().GetValueS("ScanFiles"), "ByType");
  EXPECT_TRUE(Sensitive("ExectionsList"));
  EXPECT_TRUE(Sensitive("ExectionsButtons"));
  Choose("all_sm_radiobutton");
  EXPECT_EQ(Copy().GetValueS("ScanFiles"), "All");
  EXPECT_FALSE(Sensitive("ExectionsList"));
}

// Each round adds SCR through the text dialog and /win through a scripted file chooser; both lists
// end up with the value twice.
TEST_F(Advanced, ListEntriesMayRepeat) {
  getMainConf().SetList("FilesTypes", {"EXE"});
  getMainConf().SetList("VirusBase", {"/bases/*.vdb"});
  Open();
  for (int i = 0; i < 2; ++i) {
    // The answer is scheduled before the click because the click comes back only after the text
    // dialog has been answered; the cast only fits the gpointer parameter, since the callback just
    // reads the text.
    g_timeout_add(20, AnswerTextDialog, const_cast<char*>("SCR"));
    gtk_button_clicked(GTK_BUTTON(Widget("add_ft_button")));
    kxtest::ChooserScript script(kxtest::Choose("/win"));
    kxtest::WithChooserScript(script, [] {
      gtk_button_clicked(GTK_BUTTON(Widget("AddVirusBaseButton")));
      return 0;
    });
  }
  EXPECT_EQ(Copy().GetList("FilesTypes"), (StringList{"EXE", "SCR", "SCR"}));
  EXPECT_EQ(Copy().GetList("VirusBase"), (StringList{"/bases/*.vdb", "/win", "/win"}));
}

// The limits, the log size, the time-out and the priority are stored as edited; Set
// default reaches the working copy where the widgets it changes store their values.
TEST_F(Advanced, EditedLimitsReachTheCopyAndSetDefaultOnTheArchivePage) {
  getMainConf().SetInt("MaxArchiveLevel", 3);
  getMainConf().SetInt("MaxFileSizeToExtract", 1000);
  Open();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget("max_archive_level_spinbutton")), 5);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget("max_log_spinbutton")), 2048);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget("updater_timeout_spinbutton")), 90);
  EXPECT_EQ(Copy().GetInt("MaxArchiveLevel"), 5);
  EXPECT_EQ(Copy().GetInt("MaxLogSize"), 2048);
  EXPECT_EQ(Copy().GetInt("UD_Timeout"), 90);

  // Page 3 holds the archive limits; Set default resets only the widgets on the current page,
  // which is why MaxLogSize on another page keeps 2048.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(Widget("NoteBookAdvanced")), 3);
  gtk_button_clicked(GTK_BUTTON(Widget("SetDefaultAdvanced")));
  const ConfHolder defaults;
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(Widget("max_archive_level_spinbutton"))),
            defaults.GetInt("MaxArchiveLevel"));
  EXPECT_EQ(Copy().GetInt("MaxArchiveLevel"), defaults.GetInt("MaxArchiveLevel"));
  EXPECT_EQ(Copy().GetInt("MaxFileSizeToExtract"), defaults.GetInt("MaxFileSizeToExtract"));
  EXPECT_EQ(Copy().GetInt("MaxLogSize"), 2048);  // another page: untouched

  // Apply copies the working copy into the main settings, both the reset limit and the edited
  // time-out.
  gtk_button_clicked(GTK_BUTTON(Widget("ApplyAdvancedSettingsButton")));
  EXPECT_EQ(getMainConf().GetInt("MaxArchiveLevel"), defaults.GetInt("MaxArchiveLevel"));
  EXPECT_EQ(getMainConf().GetInt("UD_Timeout"), 90);
}

// The resident engine's idle time sits on the scanning page: shown from the store,
// 15 minutes by default, stored as edited, 0 included (no engine kept).
TEST_F(Advanced, ResidentEngineIdleTimeOnTheScanningPage) {
  EXPECT_EQ(ConfHolder().GetInt("ResidentEngineIdle"), 15);
  getMainConf().SetInt("ResidentEngineIdle", 30);
  Open();
  GtkWidget* spin = Widget("resident_engine_spinbutton");
  // Page 1 is the scanning page that must contain the spin button.
  GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(Widget("NoteBookAdvanced")), 1);
  EXPECT_TRUE(gtk_widget_is_ancestor(spin, page));
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)), 30);
  // Zero is accepted and stored as it is.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 0);
  EXPECT_EQ(Copy().GetInt("ResidentEngineIdle"), 0);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 60);
  gtk_button_clicked(GTK_BUTTON(Widget("ApplyAdvancedSettingsButton")));
  EXPECT_EQ(getMainConf().GetInt("ResidentEngineIdle"), 60);
}

TEST_F(Advanced, ThePathsAreShownButCannotBeEdited) {
  Open();
  for (const char* name : {"engine_path_entry", "update_path_entry", "temp_path_entry", "updater_log_file_entry"})
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(Widget(name)))) << name;
  // The temporary path is shown as stored, even though it cannot be edited.
  EXPECT_EQ(Text("temp_path_entry"), getMainConf().GetValueS("TempPath"));
}

TEST_F(Advanced, ApplyWithAPendingSaveWritesTheSettingsFile) {
  Open();
  Choose("by_type_sm_radiobutton");
  // A pending file name makes Apply also write the settings there, clear the pending name and
  // record the file as GUI_MyIniFileName.
  SaveSetting = "/win/advanced.ini";
  gtk_button_clicked(GTK_BUTTON(Widget("ApplyAdvancedSettingsButton")));
  EXPECT_FALSE(SaveSetting.has_value());
  EXPECT_EQ(getMainConf().GetValueS("GUI_MyIniFileName"), "/win/advanced.ini");
  ConfHolder saved;
  ASSERT_TRUE(saved.ReadIniFile("/win/advanced.ini"));
  EXPECT_EQ(saved.GetValueS("ScanFiles"), "ByType");
}

// The menu item and the button in the Options dialog must both lead to the same dialog widget, not
// to a second one.
TEST_F(Advanced, TheMenuItemAndTheOptionsButtonOpenOneDialog) {
  gtk_menu_item_activate(GTK_MENU_ITEM(glade_xml_get_widget(window_.xml, "AdvancedOpt")));
  GtkWidget* first = Widget("Advanced");
  ASSERT_NE(first, nullptr);
  on_OptionButton_clicked(nullptr, nullptr);
  gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(OptionsDialogXml(), "AdvancedOptionsButton")));
  EXPECT_EQ(Widget("Advanced"), first);
  // Only the Options dialog is closed here; TearDown closes the Advanced dialog.
  gtk_widget_destroy(glade_xml_get_widget(OptionsDialogXml(), "OptionsDialog"));
}

// Pictures of every page, in English and in German, for a person to look at: saved
// when KX_SCREENSHOT_DIR names a directory.
class AdvancedLook : public ::testing::TestWithParam<const char*> {};

TEST_P(AdvancedLook, EveryPageIsDrawn) {
  // Without the variable the test is skipped, so ordinary runs save no pictures.
  const char* shots = std::getenv("KX_SCREENSHOT_DIR");
  if (shots == nullptr) GTEST_SKIP() << "KX_SCREENSHOT_DIR is not set";
  const std::string language = GetParam();
  ASSERT_NO_FATAL_FAILURE(kxtest::UsePictureHome());
  kxtest::UseLanguage(language);
  // Builds its own main window in the chosen language and hides it, so only the dialog is on
  // screen for the pictures.
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  gtk_widget_hide(glade_xml_get_widget(window.xml, "KorvexScannerMainWindow"));
  on_AdvancedOpt_activate(nullptr, nullptr);
  GtkWidget* dialog = glade_xml_get_widget(AdvancedDialogXml(), "Advanced");
  ASSERT_NE(dialog, nullptr);
  kxtest::SavePagePictures(dialog, GTK_NOTEBOOK(glade_xml_get_widget(AdvancedDialogXml(), "NoteBookAdvanced")),
                           shots, "advanced-" + language);
}

// One run for English and one for German, which gives the picture names advanced-en and
// advanced-de.
INSTANTIATE_TEST_SUITE_P(Languages, AdvancedLook, ::testing::Values("en", "de"));

// The scanner's log file as a user names it in the dialog, applied, saved and read
// by the next start: the dialog shows it again as typed (an emptied name, which
// means no log, stays empty).
class LogFileNameRoundTrip : public Advanced, public ::testing::WithParamInterface<const char*> {};

TEST_P(LogFileNameRoundTrip, ReadsBackAsTypedAfterASaveAndARestart) {
  const std::string typed = GetParam();
  Open();
  // Going to the system log first and back to the file makes the dialog read the typed name at the
  // moment the file radio is chosen.
  Choose("sys_log_radiobutton");
  gtk_entry_set_text(GTK_ENTRY(Widget("file_name_entry")), typed.c_str());
  Choose("file_name_radiobutton");
  gtk_button_clicked(GTK_BUTTON(Widget("ApplyAdvancedSettingsButton")));
  gtk_widget_destroy(Widget("Advanced"));
  ASSERT_EQ(getMainConf().GetValueS("LogFileName"), typed);
  ASSERT_TRUE(SaveMainSettingsAs("/win/log-name.ini"));

  ConfHolder restarted;
  ASSERT_TRUE(restarted.ReadIniFile("/win/log-name.ini"));
  EXPECT_EQ(restarted.GetValueS("LogFileName"), typed);
  // The saved file must read back with no problems reported, not only with the right value.
  EXPECT_EQ(restarted.ReadProblems(), std::vector<std::string>{});
  // Setting syslog first makes the check below fail if the file read did not restore the typed
  // name.
  getMainConf().SetValueS("LogFileName", "syslog");
  ASSERT_TRUE(getMainConf().ReadIniFile("/win/log-name.ini"));
  Open();
  EXPECT_EQ(Text("file_name_entry"), typed);
  EXPECT_TRUE(Active("file_name_radiobutton"));
}

// The names hold quotes, a trailing backslash, an empty value, section brackets with an equals
// sign, and leading and trailing spaces.
INSTANTIATE_TEST_SUITE_P(Advanced, LogFileNameRoundTrip,
                         ::testing::Values("/home/u/a\" b/scan.log", "/home/u/my logs\\", "", "/home/u/x\\\"",
                                           "/win/[Updater] = \"q\", r.log", " /lead and trail "),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Tests are named by position because the paths contain characters that
                           // cannot appear in a test name.
                           return "Case" + std::to_string(info.index);
                         });
