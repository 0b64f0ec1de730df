// The Settings menu, the Options dialog and the settings-file commands in the real
// main window, with the dialog loaded from its real description.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "CheckModes.h"
#include "ConfHolder.h"
#include "DialogLook.h"
#include "GuiTestSupport.h"
#include "AdvancedDialog.h"
#include "OptionsDialog.h"
#include "SettingsCommands.h"
#include "SystemPaths.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

class Options : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start());
    ResetLastAppliedMode();
  }

  void TearDown() override {
    if (GtkWidget* dialog = Dialog("OptionsDialog")) gtk_widget_destroy(dialog);
    for (GtkWidget* message : Messages()) gtk_widget_destroy(message);
  }

  GtkWidget* Main(const char* name) const {
    GtkWidget* widget = Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static GtkWidget* Dialog(const char* name) {
    return OptionsDialogXml() != nullptr ? glade_xml_get_widget(OptionsDialogXml(), name) : nullptr;
  }

  static void OpenOptions() {
    on_OptionButton_clicked(nullptr, nullptr);
    ASSERT_NE(Dialog("OptionsDialog"), nullptr);
  }

  static std::string EntryText(const char* name) { return gtk_entry_get_text(GTK_ENTRY(Dialog(name))); }
  static int ComboIndex(const char* name) { return gtk_combo_box_get_active(GTK_COMBO_BOX(Dialog(name))); }
  static bool Active(const char* name) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Dialog(name))); }
  static bool Sensitive(GtkWidget* widget) { return GTK_WIDGET_SENSITIVE(widget); }

  // The texts of the rows of a list view's string column.
  static std::vector<std::string> ListTexts(const char* view, int column) {
    std::vector<std::string> texts;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(Dialog(view)));
    GtkTreeIter row;
    for (gboolean more = model && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &row, column, &text, -1);
      texts.push_back(text != nullptr ? text : "");
      g_free(text);
    }
    return texts;
  }

  // The message windows on screen.
  static std::vector<GtkWidget*> Messages() {
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next)
      if (GTK_IS_MESSAGE_DIALOG(at->data) && GTK_WIDGET_VISIBLE(at->data)) found.push_back(GTK_WIDGET(at->data));
    g_list_free(windows);
    return found;
  }

  static std::string MessageText() {
    const auto messages = Messages();
    if (messages.size() != 1) return "(" + std::to_string(messages.size()) + " messages)";
    gchar* text = nullptr;
    g_object_get(messages.front(), "text", &text, nullptr);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  }

  template <typename Call>
  static void WithChooser(const std::string& path, Call call) {
    kxtest::ChooserScript script(kxtest::Choose(path));
    kxtest::WithChooserScript(script, [&] {
      call();
      return 0;
    });
  }

};

bool MenuActive(GtkWidget* item) { return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)); }

}  // namespace

// The menu reads the stored mode by its second character only; the dialog by the
// whole value.
// The dialogs stay over the window they were opened from, as dialogs do: from the
// toolbar or the menu over the main window, and Advanced from Options over Options.
TEST_F(Options, TheDialogsStayOverTheWindowTheyWereOpenedFrom) {
  GtkWindow* main_window = GTK_WINDOW(Main("KorvexScannerMainWindow"));
  const struct {
    const char* how;
    void (*open)(GtkWidget* widget);
    const char* widget;
  } ways[] = {
      {"toolbar", [](GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }, "OptionButton"},
      {"menu", [](GtkWidget* item) { gtk_menu_item_activate(GTK_MENU_ITEM(item)); }, "OptionsItem"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    way.open(Main(way.widget));
    ASSERT_NE(Dialog("OptionsDialog"), nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(Dialog("OptionsDialog"))), main_window);
    EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(Dialog("OptionsDialog"))), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_widget_destroy(Dialog("OptionsDialog"));
  }

  gtk_menu_item_activate(GTK_MENU_ITEM(Main("AdvancedOpt")));
  ASSERT_NE(AdvancedDialogXml(), nullptr);
  GtkWidget* advanced = glade_xml_get_widget(AdvancedDialogXml(), "Advanced");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(advanced)), main_window);
  gtk_widget_destroy(advanced);

  OpenOptions();
  GtkWidget* button = Dialog("AdvancedOptionsButton");
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
  ASSERT_NE(AdvancedDialogXml(), nullptr);
  advanced = glade_xml_get_widget(AdvancedDialogXml(), "Advanced");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(advanced)), GTK_WINDOW(Dialog("OptionsDialog")));
  gtk_widget_destroy(advanced);
}

TEST_F(Options, TheSettingsMenuShowsTheStoredModeByItsSecondCharacter) {
  const struct {
    const char* stored;
    const char* active;  // the item selected afterwards
    bool advanced_options;
  } cases[] = {
      {"Full", "FullModeItem", false},  {"Advanced", "AdvancedModeItem", true}, {"fast", "FastModeItem", false},
      {"Xu", "FullModeItem", false},    {"Xd", "AdvancedModeItem", true},       {"", "AdvancedModeItem", true},
      {"Fast", "FastModeItem", false},  {"Z", "FastModeItem", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    getMainConf().SetValueS("GUI_CheckMode", c.stored);
    on_SettingsItem_activate(nullptr, nullptr);
    EXPECT_TRUE(MenuActive(Main(c.active)));
    EXPECT_EQ(Sensitive(Main("AdvancedOpt")), c.advanced_options);
  }
}

TEST_F(Options, ChoosingFromTheMenuAppliesThePresetToTheMainStore) {
  ConfHolder& store = getMainConf();
  store.SetBool("CheckEMailFiles", false);
  gtk_menu_item_activate(GTK_MENU_ITEM(Main("FastModeItem")));
  EXPECT_EQ(store.GetValueS("GUI_CheckMode"), "Fast");
  EXPECT_EQ(store.GetValueS("ScanFiles"), "ByFormat");
  EXPECT_EQ(store.GetInt("ScanPriority"), -5);
  EXPECT_FALSE(store.GetBool("CheckArchives"));
  EXPECT_FALSE(Sensitive(Main("AdvancedOpt")));

  store.SetInt("ScanPriority", 7);  // as the Advanced dialog may set it
  gtk_menu_item_activate(GTK_MENU_ITEM(Main("AdvancedModeItem")));
  EXPECT_EQ(store.GetValueS("GUI_CheckMode"), "Advanced");
  EXPECT_EQ(store.GetInt("ScanPriority"), 7);
  EXPECT_EQ(store.GetValueS("ScanFiles"), "ByFormat");
  EXPECT_TRUE(Sensitive(Main("AdvancedOpt")));

  gtk_menu_item_activate(GTK_MENU_ITEM(Main("FullModeItem")));
  EXPECT_EQ(store.GetValueS("GUI_CheckMode"), "Full");
  EXPECT_EQ(store.GetValueS("ScanFiles"), "All");
  EXPECT_TRUE(store.GetBool("CheckArchives"));
  EXPECT_TRUE(store.GetComment("FilesTypes"));
  EXPECT_FALSE(Sensitive(Main("AdvancedOpt")));
}

TEST_F(Options, TheCheckingPageShowsTheExactModeAndKeepsAdvancedSettings) {
  ConfHolder& store = getMainConf();
  store.SetValueS("GUI_CheckMode", "Advanced");
  store.SetInt("ScanPriority", 7);
  store.SetBool("FollowLinks", false);
  OpenOptions();
  EXPECT_TRUE(Active("AdvancedCheckMode"));
  EXPECT_TRUE(Sensitive(Dialog("AdvancedOptionsButton")));
  EXPECT_EQ(gtk_label_get_label(GTK_LABEL(Dialog("InfoLabel"))), ModeDescription(Advanced));
  // Leaving the preselected Full button for Advanced applies no Full preset on the
  // way: the working copy keeps what the user set for Advanced.
  EXPECT_EQ(OptionsConf.GetInt("ScanPriority"), 7);
  EXPECT_FALSE(OptionsConf.GetBool("FollowLinks"));

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Dialog("FastCheckMode")), TRUE);
  EXPECT_EQ(OptionsConf.GetValueS("GUI_CheckMode"), "Fast");
  EXPECT_EQ(OptionsConf.GetInt("ScanPriority"), -5);
  EXPECT_FALSE(Sensitive(Dialog("AdvancedOptionsButton")));
  EXPECT_EQ(gtk_label_get_label(GTK_LABEL(Dialog("InfoLabel"))), ModeDescription(Fast));
  // The main store is untouched until Apply.
  EXPECT_EQ(store.GetValueS("GUI_CheckMode"), "Advanced");
  EXPECT_EQ(store.GetInt("ScanPriority"), 7);
  gtk_widget_destroy(Dialog("OptionsDialog"));

  // The dialog compares the whole value: "fast" selects none of its buttons.
  store.SetValueS("GUI_CheckMode", "fast");
  OpenOptions();
  EXPECT_FALSE(Active("FastCheckMode"));
  EXPECT_TRUE(Active("FullCheckMode"));  // as the description preselects it
  EXPECT_FALSE(Sensitive(Dialog("AdvancedOptionsButton")));
}

TEST_F(Options, AnActionOutsideTheTableShowsAsReportAndIsNotWrittenBack) {
  getMainConf().SetValueS("InfectedFiles", "Move");
  getMainConf().SetValueS("IncurableFiles", "cure");
  getMainConf().SetValueS("ActionAdware", "Delete");
  OpenOptions();
  EXPECT_EQ(ComboIndex("InfectedFiles"), 0);
  EXPECT_EQ(ComboIndex("IncurableFiles"), 0);
  EXPECT_EQ(ComboIndex("ActionAdware"), 2);
  EXPECT_EQ(OptionsConf.GetValueS("InfectedFiles"), "Move");
  EXPECT_EQ(OptionsConf.GetValueS("IncurableFiles"), "cure");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("InfectedFiles")), 1);
  EXPECT_EQ(OptionsConf.GetValueS("InfectedFiles"), "Cure");
  EXPECT_EQ(OptionsConf.GetValueS("IncurableFiles"), "cure");
}

// Each action combo box says what its choices do: no finding has a cure, so "Cure"
// reads as what it does, and the box for incurable files offers none; an old
// settings file's "Cure" there reads as the "Report" it acts as and stays as it is.
TEST_F(Options, TheActionChoicesSayWhatTheyDo) {
  const auto items = [](const char* name) {
    std::vector<std::string> texts;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(Dialog(name)));
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &row, 0, &text, -1);
      texts.push_back(text != nullptr ? text : "");
      g_free(text);
    }
    return texts;
  };
  getMainConf().SetValueS("IncurableFiles", "Cure");
  getMainConf().SetValueS("ActionAdware", "Cure");
  getMainConf().SetValueS("ActionInfectedArchive", "Cure");
  OpenOptions();
  const std::vector<std::string> treat = {"Report", "Treat as incurable", "Delete"};
  for (const char* name : {"InfectedFiles", "SuspiciousFiles", "ActionInfectedArchive", "ActionInfectedMail",
                           "ActionInfectedContainer", "ActionAdware", "ActionDialers", "ActionJokes", "ActionRiskware",
                           "ActionHacktools"}) {
    EXPECT_EQ(items(name), treat) << name;
    EXPECT_EQ(ActionChoices(name), (std::vector<std::string>{"Report", "Cure", "Delete"})) << name;
  }
  EXPECT_EQ(items("IncurableFiles"), (std::vector<std::string>{"Report", "Delete"}));
  EXPECT_EQ(ComboIndex("ActionAdware"), 1);
  EXPECT_EQ(ComboIndex("ActionInfectedArchive"), 1);
  EXPECT_EQ(ComboIndex("IncurableFiles"), 0);
  EXPECT_EQ(OptionsConf.GetValueS("IncurableFiles"), "Cure");
  const std::string explanation = gtk_label_get_text(GTK_LABEL(Dialog("ActionsExplanationLabel")));
  EXPECT_NE(explanation.find("\"Treat as incurable\" does what \"Incurable files\" says"), std::string::npos)
      << explanation;

  // The user's pick is stored by its value, whatever the box's position of it.
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("IncurableFiles")), 1);
  EXPECT_EQ(OptionsConf.GetValueS("IncurableFiles"), "Delete");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("IncurableFiles")), 0);
  EXPECT_EQ(OptionsConf.GetValueS("IncurableFiles"), "Report");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("ActionDialers")), 2);
  EXPECT_EQ(OptionsConf.GetValueS("ActionDialers"), "Delete");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("ActionDialers")), 1);
  EXPECT_EQ(OptionsConf.GetValueS("ActionDialers"), "Cure");
}

// The proxy login has the server it is for beside it: the one of the environment,
// which the updater inherits, never with the credentials the variable may hold.
TEST(ProxyServerText, NamesTheServerAndItsVariableOrThatThereIsNone) {
  const struct {
    const char* variable;
    const char* value;
    const char* shown;
  } cases[] = {
      {nullptr, nullptr, "none set (http_proxy, https_proxy)"},
      {"http_proxy", "http://proxy.example:3128/", "proxy.example:3128 (from http_proxy)"},
      {"http_proxy", "http://john:s3cret@proxy.example:8080", "proxy.example:8080 (from http_proxy)"},
      {"HTTPS_PROXY", "proxy.example", "proxy.example (from HTTPS_PROXY)"},
      {"https_proxy", "http://[2001:db8::1]:3128", "[2001:db8::1]:3128 (from https_proxy)"},
      {"http_proxy", "http://proxy.example:99999", "none: http_proxy holds no address the updater can use"},
  };
  for (const auto& c : cases) {
    kx::ProxySetting setting;
    if (c.variable != nullptr) setting = {c.variable, kx::ParseProxy(c.value)};
    EXPECT_EQ(ProxyServerText(setting), c.shown) << (c.value ? c.value : "unset");
  }
}

TEST_F(Options, TheProxyServerOfTheEnvironmentIsShownBesideItsLogin) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) unsetenv(name);
  setenv("https_proxy", "http://user:hidden@cache.example.org:3128/", 1);
  OpenOptions();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Dialog("ProxyServerLabel"))), "cache.example.org:3128 (from https_proxy)");
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(Dialog("ProxyServerLabel")));
  gtk_widget_destroy(Dialog("OptionsDialog"));
  unsetenv("https_proxy");
  OpenOptions();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Dialog("ProxyServerLabel"))), "none set (http_proxy, https_proxy)");
}

// The window keeps no statistics between sessions: the switch that would clear them
// says that it is not used, and why.
TEST_F(Options, TheStatisticsSwitchSaysItIsNotUsed) {
  OpenOptions();
  GtkWidget* button = Dialog("ClearStatisticsAtCheckButton");
  EXPECT_FALSE(Sensitive(button));
  gchar* tooltip = gtk_widget_get_tooltip_text(button);
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(std::string(tooltip).rfind("Not used: the window keeps no statistics", 0), 0u) << tooltip;
  g_free(tooltip);
}

TEST_F(Options, SetDefaultResetsTheWholeCopyButRefreshesOnlyTheVisiblePage) {
  ConfHolder& store = getMainConf();
  store.SetValueS("GUI_ScannerPath", "/custom");
  store.SetValueS("InfectedFiles", "Delete");
  store.SetInt("MaxArchiveLevel", 3);
  OpenOptions();
  gtk_notebook_set_current_page(GTK_NOTEBOOK(Dialog("NoteBookOptions")), 1);
  gtk_button_clicked(GTK_BUTTON(Dialog("SetDefaultOptions")));
  const ConfHolder defaults;
  EXPECT_EQ(OptionsConf.GetValueS("GUI_ScannerPath"), defaults.GetValueS("GUI_ScannerPath"));
  EXPECT_EQ(OptionsConf.GetValueS("InfectedFiles"), "Report");
  EXPECT_EQ(OptionsConf.GetInt("MaxArchiveLevel"), 8);
  EXPECT_EQ(ComboIndex("InfectedFiles"), 0);
  EXPECT_EQ(EntryText("ScannerPathEntry"), "/custom");  // page 0 is not refreshed
  EXPECT_EQ(store.GetValueS("GUI_ScannerPath"), "/custom");
}

TEST_F(Options, ApplyWritesAFileOnlyWhenASaveIsPending) {
  ConfHolder& store = getMainConf();
  const std::string own_file = store.GetValueS("GUI_MyIniFileName");
  const std::string before = kxtest::ReadFile(own_file);
  OpenOptions();
  gtk_entry_set_text(GTK_ENTRY(Dialog("ScannerPathEntry")), "/applied");
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  EXPECT_EQ(store.GetValueS("GUI_ScannerPath"), "/applied");
  EXPECT_EQ(kxtest::ReadFile(own_file), before);

  WithChooser("/win/saved.ini", [] { gtk_button_clicked(GTK_BUTTON(Dialog("SaveSettings1"))); });
  ASSERT_TRUE(SaveSetting.has_value());
  EXPECT_EQ(*SaveSetting, "/win/saved.ini");
  EXPECT_NE(access("/win/saved.ini", F_OK), 0);  // nothing is written before Apply
  gtk_entry_set_text(GTK_ENTRY(Dialog("UpdaterPathEntry")), "/updater");
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  EXPECT_FALSE(SaveSetting.has_value());
  EXPECT_EQ(store.GetValueS("GUI_MyIniFileName"), "/win/saved.ini");
  ConfHolder saved;
  ASSERT_TRUE(saved.ReadIniFile("/win/saved.ini"));
  EXPECT_EQ(saved.GetValueS("GUI_ScannerPath"), "/applied");
  EXPECT_EQ(saved.GetValueS("GUI_UpdaterPath"), "/updater");
  EXPECT_EQ(kxtest::ReadFile(own_file), before);

  // A Save followed by closing the dialog writes nothing, now or at the next Apply.
  WithChooser("/win/abandoned.ini", [] { gtk_button_clicked(GTK_BUTTON(Dialog("SaveSettings1"))); });
  gtk_widget_destroy(Dialog("OptionsDialog"));
  OpenOptions();
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  EXPECT_NE(access("/win/abandoned.ini", F_OK), 0);
}

TEST_F(Options, ASaveThatFailsKeepsTheSettingsFileAndTellsTheUser) {
  ConfHolder& store = getMainConf();
  const std::string own_file = store.GetValueS("GUI_MyIniFileName");
  ASSERT_EQ(mkdir("/win/a-folder", 0755), 0);
  for (const char* target : {"/win/no-such-folder/x.ini", "/win/a-folder"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(SaveMainSettingsAs(target));
    EXPECT_EQ(store.GetValueS("GUI_MyIniFileName"), own_file);
    EXPECT_NE(MessageText().find(target), std::string::npos) << MessageText();
    for (GtkWidget* message : Messages()) gtk_widget_destroy(message);
  }
  // Through the dialog's Save and Apply, and the main window's Save as, with the
  // chooser: nobody may create files in /proc.
  OpenOptions();
  WithChooser("/proc/korvex.ini", [] { gtk_button_clicked(GTK_BUTTON(Dialog("SaveSettings1"))); });
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  EXPECT_EQ(store.GetValueS("GUI_MyIniFileName"), own_file);
  EXPECT_NE(MessageText().find("/proc/korvex.ini"), std::string::npos) << MessageText();
  for (GtkWidget* message : Messages()) gtk_widget_destroy(message);
  WithChooser("/proc/korvex.ini", [] { on_SaveSettings2_clicked(nullptr, nullptr); });
  EXPECT_EQ(store.GetValueS("GUI_MyIniFileName"), own_file);
  EXPECT_NE(MessageText().find("/proc/korvex.ini"), std::string::npos) << MessageText();
}

TEST_F(Options, LoadingSomethingThatIsNoSettingsFileChangesNothingAndSaysSo) {
  ConfHolder& store = getMainConf();
  const std::string own_file = store.GetValueS("GUI_MyIniFileName");
  store.SetValueS("GUI_ScannerPath", "/before");
  kxtest::WriteFile("/win/notes.txt", "GUI_ScannerPath = \"/notes\"\nnothing else\n");
  WithChooser("/win/notes.txt", [] { on_LoadSettings_clicked(nullptr, nullptr); });
  EXPECT_EQ(store.GetValueS("GUI_ScannerPath"), "/before");
  EXPECT_EQ(store.GetValueS("GUI_MyIniFileName"), own_file);
  EXPECT_NE(MessageText().find("not a settings file"), std::string::npos) << MessageText();
}

TEST_F(Options, LoadInTheDialogFillsTheCopyButNotTheWidgets) {
  ConfHolder other;
  other.SetValueS("GUI_ScannerPath", "/loaded");
  other.SetValueS("InfectedFiles", "Delete");
  ASSERT_TRUE(other.CreateIniFile("/win/other.ini", ConfHolder::AllParts));
  getMainConf().SetValueS("GUI_ScannerPath", "/main");
  OpenOptions();
  WithChooser("/win/other.ini", [] { gtk_button_clicked(GTK_BUTTON(Dialog("LoadSettings1"))); });
  EXPECT_EQ(OptionsConf.GetValueS("GUI_ScannerPath"), "/loaded");
  EXPECT_EQ(OptionsConf.GetValueS("GUI_MyIniFileName"), "/win/other.ini");
  EXPECT_EQ(EntryText("ScannerPathEntry"), "/main");
  EXPECT_EQ(ComboIndex("InfectedFiles"), 0);
  // A change made after the load wins over the loaded value at Apply.
  gtk_combo_box_set_active(GTK_COMBO_BOX(Dialog("InfectedFiles")), 1);
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  EXPECT_EQ(getMainConf().GetValueS("GUI_ScannerPath"), "/loaded");
  EXPECT_EQ(getMainConf().GetValueS("InfectedFiles"), "Cure");
}

TEST_F(Options, TheMainWindowsLoadReplacesTheStoreAndTheDialogsCopy) {
  ConfHolder other;
  other.SetValueS("GUI_ScannerPath", "/from-file");
  ASSERT_TRUE(other.CreateIniFile("/win/loaded.ini", ConfHolder::AllParts));
  WithChooser("/win/loaded.ini", [] { on_LoadSettings_clicked(nullptr, nullptr); });
  EXPECT_EQ(getMainConf().GetValueS("GUI_ScannerPath"), "/from-file");
  EXPECT_EQ(getMainConf().GetValueS("GUI_MyIniFileName"), "/win/loaded.ini");
  EXPECT_EQ(OptionsConf.GetValueS("GUI_ScannerPath"), "/from-file");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Options, ExcludePathsMayRepeatAndLeaveTheListOneByOne) {
  getMainConf().SetList("ExcludePaths", {"/proc"});
  OpenOptions();
  for (int i = 0; i < 2; ++i)
    WithChooser("/win", [] { gtk_button_clicked(GTK_BUTTON(Dialog("AddExcludePathButton"))); });
  EXPECT_EQ(ListTexts("ExcludePathList", 1), (std::vector<std::string>{"/proc", "/win", "/win"}));
  EXPECT_EQ(OptionsConf.GetList("ExcludePaths"), (StringList{"/proc", "/win", "/win"}));
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(Dialog("ExcludePathList")));
  GtkTreePath* last = gtk_tree_path_new_from_string("2");
  gtk_tree_selection_select_path(selection, last);
  gtk_tree_path_free(last);
  gtk_button_clicked(GTK_BUTTON(Dialog("DeleteExcludePathButton")));
  EXPECT_EQ(ListTexts("ExcludePathList", 1), (std::vector<std::string>{"/proc", "/win"}));
  EXPECT_EQ(OptionsConf.GetList("ExcludePaths"), (StringList{"/proc", "/win"}));
}

TEST_F(Options, TheBasesListShowsTheLocalBasesWithVdbInTheirNames) {
  const std::string bases = std::string(std::getenv("HOME")) + "/.korvex/local-bases/";
  for (const char* name : {"main.vdb", "old.vdb.bak", "CAPS.VDB", "notes.txt", "daily.cvd"})
    kxtest::WriteFile(bases + name, "x");
  getMainConf().SetValueS("EngineVersion", "1.4.6");
  getMainConf().SetInt("TotalVirusRecord", 12345);
  OpenOptions();
  const auto shown = ListTexts("LoadBasesTreeView", 0);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), (std::set<std::string>{"main.vdb", "old.vdb.bak"}));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Dialog("engine_ver_label"))), "1.4.6");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Dialog("total_viruses_label"))), "12345");
}

TEST_F(Options, TheProxyPasswordShowsDotsAndIsStoredAsTyped) {
  OpenOptions();
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(Dialog("ProxyPassword"))));
  gtk_entry_set_text(GTK_ENTRY(Dialog("ProxyPassword")), "s3cret pass");
  EXPECT_EQ(OptionsConf.GetValueS("UD_ProxyPassword"), "s3cret pass");
}

// What a user types as a proxy account, applied, saved and read by the next start:
// the dialog shows it again as typed, and the updater's settings hold it.
struct ProxyAccount {
  const char* name;
  const char* login;
  const char* password;
};

void PrintTo(const ProxyAccount& c, std::ostream* out) { *out << c.name; }

class ProxyAccountRoundTrip : public Options, public ::testing::WithParamInterface<ProxyAccount> {};

TEST_P(ProxyAccountRoundTrip, ReadsBackAsTypedAfterASaveAndARestart) {
  const ProxyAccount& c = GetParam();
  OpenOptions();
  gtk_entry_set_text(GTK_ENTRY(Dialog("ProxyLogin")), c.login);
  gtk_entry_set_text(GTK_ENTRY(Dialog("ProxyPassword")), c.password);
  gtk_button_clicked(GTK_BUTTON(Dialog("ApplySettingsButton")));
  gtk_widget_destroy(Dialog("OptionsDialog"));
  ASSERT_TRUE(SaveMainSettingsAs("/win/account.ini"));

  ConfHolder restarted;
  ASSERT_TRUE(restarted.ReadIniFile("/win/account.ini"));
  EXPECT_EQ(restarted.GetValueS("UD_ProxyLogin"), c.login);
  EXPECT_EQ(restarted.GetValueS("UD_ProxyPassword"), c.password);
  EXPECT_EQ(restarted.ReadProblems(), std::vector<std::string>{});
  getMainConf().SetValueS("UD_ProxyLogin", "");
  getMainConf().SetValueS("UD_ProxyPassword", "");
  ASSERT_TRUE(getMainConf().ReadIniFile("/win/account.ini"));
  OpenOptions();
  EXPECT_EQ(EntryText("ProxyLogin"), c.login);
  EXPECT_EQ(EntryText("ProxyPassword"), c.password);
}

const ProxyAccount kProxyAccounts[] = {
    {"Blanks", "John Smith", "correct horse battery staple"},
    {"BlanksAtTheEnds", " DOMAIN\\john ", "  two leading"},
    {"Quotes", "\"john\"", "say \"hi\" \\"},
    {"Separators", "a=b; #c", "[Updater] = , x"},
    {"BackslashAtTheEnd", "john\\", "pass\\"},
    {"Emptied", "", ""},
    {"NotAscii", "J\xc3\xbcrgen", "p\xc3\xa4ss w\xc3\xb6rd"},
};

INSTANTIATE_TEST_SUITE_P(Options, ProxyAccountRoundTrip, ::testing::ValuesIn(kProxyAccounts),
                         [](const ::testing::TestParamInfo<ProxyAccount>& info) { return std::string(info.param.name); });

TEST_F(Options, ASecondOptionsPressBringsTheOpenDialogForward) {
  OpenOptions();
  GtkWidget* first = Dialog("OptionsDialog");
  OptionsConf.SetValueS("GUI_ScannerPath", "/being-edited");
  on_OptionButton_clicked(nullptr, nullptr);
  EXPECT_EQ(Dialog("OptionsDialog"), first);
  EXPECT_EQ(OptionsConf.GetValueS("GUI_ScannerPath"), "/being-edited");
}

namespace {

class StartUpSettingsTrouble : public kxtest::MainWindowTest {
 protected:
  // Each test prepares the settings file first and then starts the window itself.
  void SetUp() override {}

  std::string MessageAfterStart() {
    Start();
    kxtest::RunMainLoopUntil([] { return false; }, 300ms);
    std::string text;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
      if (!GTK_IS_MESSAGE_DIALOG(at->data) || !GTK_WIDGET_VISIBLE(at->data)) continue;
      gchar* shown = nullptr;
      g_object_get(at->data, "text", &shown, nullptr);
      text += shown != nullptr ? shown : "";
      g_free(shown);
    }
    g_list_free(windows);
    return text;
  }

  const std::string file_ = std::string(std::getenv("HOME")) + "/.korvex/korvex.ini";
};

}  // namespace

TEST_F(StartUpSettingsTrouble, ASettingsFileThatIsNoneIsToldInTheWindow) {
  kxtest::WriteFile(file_, "\x7f" "ELF binary garbage\n");
  const std::string text = MessageAfterStart();
  EXPECT_NE(text.find("is not a settings file"), std::string::npos) << text;
  EXPECT_NE(text.find(file_), std::string::npos) << text;
}

TEST_F(StartUpSettingsTrouble, AFolderInPlaceOfTheSettingsFileIsToldInTheWindow) {
  ASSERT_EQ(mkdir((std::string(std::getenv("HOME")) + "/.korvex").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(file_.c_str(), 0700), 0);
  const std::string text = MessageAfterStart();
  EXPECT_NE(text.find(file_), std::string::npos) << text;
}

TEST_F(StartUpSettingsTrouble, AFirstStartAndAGoodFileTellNothing) {
  EXPECT_EQ(MessageAfterStart(), "");
  ASSERT_EQ(access(file_.c_str(), F_OK), 0);  // the first start wrote it
}

// Pictures of every page of the dialog, in English and in German, for a person to
// look at: saved when KX_SCREENSHOT_DIR names a directory.
class OptionsLook : public ::testing::TestWithParam<const char*> {};

TEST_P(OptionsLook, EveryPageIsDrawn) {
  const char* shots = std::getenv("KX_SCREENSHOT_DIR");
  if (shots == nullptr) GTEST_SKIP() << "KX_SCREENSHOT_DIR is not set";
  const std::string language = GetParam();
  ASSERT_NO_FATAL_FAILURE(kxtest::UsePictureHome());
  kxtest::UseLanguage(language);
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  kxtest::WriteFile(std::string(std::getenv("HOME")) + "/.korvex/local-bases/main.vdb", "x");
  getMainConf().SetValueS("EngineVersion", "1.4.6");
  getMainConf().SetValueS("ShellVersion", "2.1.0");
  getMainConf().SetInt("TotalVirusRecord", 1);
  gtk_widget_hide(glade_xml_get_widget(window.xml, "KorvexScannerMainWindow"));
  on_OptionButton_clicked(nullptr, nullptr);
  GtkWidget* dialog = glade_xml_get_widget(OptionsDialogXml(), "OptionsDialog");
  ASSERT_NE(dialog, nullptr);
  kxtest::SavePagePictures(dialog, GTK_NOTEBOOK(glade_xml_get_widget(OptionsDialogXml(), "NoteBookOptions")), shots,
                           "options-" + language);
}

INSTANTIATE_TEST_SUITE_P(Languages, OptionsLook, ::testing::Values("en", "de"));
