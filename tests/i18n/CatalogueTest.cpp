// The message catalogues as a user meets them: the German one installed where the
// program looks for it, chosen through the environment and read by the real main
// window; and every catalogue complete against the texts of the sources.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "StatusText.h"
#include "MainWindow.h"
#include "Support.h"
#include "ScanRun.h"
#include "SystemPaths.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A translated property of the main window, in English and in German.
struct Text {
  const char* widget;
  const char* property;
  const char* english;
  const char* german;
};

const Text kTexts[] = {
    {"StartButtonLabel", "label", "Start", "Starten"},
    {"StartButton1", "label", "Start", "Starten"},
    {"StartButton", "tooltip-text", "Check the chosen targets, or stop the running check",
     "Die gewählten Ziele prüfen oder die laufende Prüfung anhalten"},
    {"FileMenuItem", "label", "_File", "_Datei"},
    {"SettingsItem", "label", "S_ettings", "_Einstellungen"},
    {"AdvancedOpt", "label", "Ad_vanced options...", "Er_weiterte Optionen …"},
    {"ScanSubDirs", "label", "Scan su_bdirectories", "_Unterordner prüfen"},
    {"CureButtonLabel", "label", "C_ure", "Des_infizieren"},
    {"ResultsFrameLabel", "label", "<b>Results</b>", "<b>Ergebnisse</b>"},
    {"ScanPageLabel", "label", "Scan", "Prüfung"},
};

class MainWindowLanguage : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    // Only the sandbox's copy-on-write view of the system may receive a catalogue.
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this test installs into " << kx::LocaleDir;
    const std::string catalogue = kxtest::ReadFile(KX_DE_CATALOGUE);
    ASSERT_FALSE(catalogue.empty()) << "no German catalogue built at " KX_DE_CATALOGUE;
    kxtest::WriteFile(std::string(kx::LocaleDir) + "/de/LC_MESSAGES/" + kx::TextDomain + ".mo", catalogue);
  }

  // Starts the main window as a user with this LANGUAGE would (none: unset). glibc
  // ignores LANGUAGE in the "C" locale; C.UTF-8 is not "C" and is always there.
  void Start(const char* language) {
    setenv("LC_ALL", "C.UTF-8", 1);
    if (language != nullptr)
      setenv("LANGUAGE", language, 1);
    else
      unsetenv("LANGUAGE");
    ASSERT_NO_FATAL_FAILURE(MainWindowTest::Start());
    ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  }

  GtkWidget* Widget(const char* name) const {
    GtkWidget* widget = MainWindowTest::Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  std::string Property(const char* widget_name, const char* property) const {
    GtkWidget* widget = Widget(widget_name);
    if (widget == nullptr) return "(no widget)";
    // An image menu item answers for its stock label only; its text is its child's.
    if (GTK_IS_MENU_ITEM(widget) && std::string(property) == "label") widget = gtk_bin_get_child(GTK_BIN(widget));
    gchar* value = nullptr;
    g_object_get(widget, property, &value, nullptr);
    std::string text = value != nullptr ? value : "(none)";
    g_free(value);
    return text;
  }

  static std::string HelpCommand(const char* language) {
    return std::string("/usr/bin/browser ") + kx::ScannerDir + "/doc/x/" + language + "/index.html&";
  }

  // With KX_SCREENSHOT_DIR set, saves pictures of the window and of its menus there
  // for a person to look at.
  void SaveScreenshots() const {
    const char* shots = std::getenv("KX_SCREENSHOT_DIR");
    if (shots == nullptr) return;
    GtkWidget* window = Widget("KorvexScannerMainWindow");
    GtkMenuShell* menu_bar = GTK_MENU_SHELL(Widget("MainMenuBar"));
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_widget_show(window);
    const auto settle = [] {
      kxtest::RunMainLoopUntil([] { return false; }, 300ms);
      gdk_window_process_all_updates();
    };
    settle();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de.png"));
    for (const char* menu : {"FileMenuItem", "ScanMenuItem", "SettingsItem", "HelpMenuItem"}) {
      gtk_menu_shell_select_item(menu_bar, Widget(menu));
      settle();
      EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de-" + menu + ".png"));
      gtk_menu_shell_deselect(menu_bar);
    }
    gtk_notebook_set_current_page(GTK_NOTEBOOK(gtk_widget_get_parent(Widget("SupportPage"))), 1);
    settle();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de-support.png"));
    gtk_widget_hide(window);
  }

};

TEST_F(MainWindowLanguage, WithLanguageGermanTheInterfaceDescriptionAndTheHelpCommandAreGerman) {
  Start("de");
  for (const Text& text : kTexts) EXPECT_EQ(Property(text.widget, text.property), text.german) << text.widget;
  EXPECT_EQ(BrowseHelp, HelpCommand("de"));
}

TEST_F(MainWindowLanguage, WithoutALanguageTheSameCatalogueLeavesEverythingEnglish) {
  Start(nullptr);
  for (const Text& text : kTexts) EXPECT_EQ(Property(text.widget, text.property), text.english) << text.widget;
  EXPECT_EQ(BrowseHelp, HelpCommand("en"));
}

// The Start button's faces during and after a run come from the scan code's own
// texts, not from the interface description.
TEST_F(MainWindowLanguage, TheStartButtonReadsAnhaltenDuringARunAndStartenAfterIt) {
  kxtest::WriteFile("/win/sample.txt", "x");
  kxtest::WriteFile(kx::ScannerProgram, "#!/bin/sh\nexec sleep 60\n");
  ASSERT_EQ(chmod(kx::ScannerProgram, 0755), 0);
  Start("de");

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(ScannerRunning());
  EXPECT_EQ(Property("StartButtonLabel", "label"), "Anhalten");
  EXPECT_EQ(Property("StartButton1", "label"), "Anhalten");

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), FALSE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ScannerRunning(); }, 20s)) << "the run did not end";
  EXPECT_EQ(Property("StartButtonLabel", "label"), "Starten");
  EXPECT_EQ(Property("StartButton1", "label"), "Starten");
}

// The result tree speaks the user's language: the scanner's phrases are translated
// where the window shows them, and what follows them (a threat's name, an archive's
// type) stays as the scanner wrote it.
TEST_F(MainWindowLanguage, TheScannersStatusesReadGermanInTheResultTree) {
  Start("de");
  const struct {
    const char* status;
    const char* shown;
  } cases[] = {
      {"infected with Eicar-Test-Signature", "infiziert mit Eicar-Test-Signature"},
      {"probably infected with Heuristics.X", "wahrscheinlich infiziert mit Heuristics.X"},
      {"archive ZIP", "Archiv ZIP"},
      {"archive ZIP : incurable", "Archiv ZIP : nicht desinfizierbar"},
      {"incurable", "nicht desinfizierbar"},
      {"scanning of this object is aborted", "die Prüfung dieses Objekts wurde abgebrochen"},
      {"cannot open file with error: Permission denied", "Datei kann nicht geöffnet werden, Fehler: Permission denied"},
      {"a status of no phrase", "a status of no phrase"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownStatus(c.status), c.shown) << c.status;
}

// The mnemonic keys of the items of one menu shell, by item label.
std::multimap<guint, std::string> Mnemonics(GtkMenuShell* shell) {
  std::multimap<guint, std::string> keys;
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* item = items; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child == nullptr || !GTK_IS_LABEL(child)) continue;
    const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(child));
    if (key != GDK_VoidSymbol) keys.emplace(gdk_keyval_to_lower(key), gtk_label_get_label(GTK_LABEL(child)));
  }
  g_list_free(items);
  return keys;
}

std::vector<std::string> Clashes(const std::multimap<guint, std::string>& keys) {
  std::vector<std::string> clashes;
  for (auto key = keys.begin(); key != keys.end(); key = keys.upper_bound(key->first)) {
    if (keys.count(key->first) < 2) continue;
    std::string labels;
    for (auto [same, end] = keys.equal_range(key->first); same != end; ++same) labels += " \"" + same->second + "\"";
    clashes.push_back(gdk_keyval_name(key->first) + labels);
  }
  return clashes;
}

TEST_F(MainWindowLanguage, GermanMnemonicsAreUniqueInEachMenuAndAmongTheWindowsOwnLabels) {
  kxtest::WriteFile("/win/Dokumente/brief.txt", "x");
  Start("de");
  GtkMenuShell* menu_bar = GTK_MENU_SHELL(Widget("MainMenuBar"));
  ASSERT_NE(menu_bar, nullptr);
  std::multimap<guint, std::string> window_keys = Mnemonics(menu_bar);
  EXPECT_EQ(window_keys.size(), 4u);
  EXPECT_EQ(Clashes(window_keys), std::vector<std::string>()) << "menu bar";

  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_bar));
  for (GList* item = items; item != nullptr; item = item->next) {
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item->data));
    if (menu == nullptr) continue;
    const std::multimap<guint, std::string> keys = Mnemonics(GTK_MENU_SHELL(menu));
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(Clashes(keys), std::vector<std::string>()) << gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
  }
  g_list_free(items);

  // The toolkit's own stock buttons are left out: their keys are the toolkit's.
  for (const char* name : {"ScanSubDirs", "CureButtonLabel", "SendFileForCheckButton", "BugReportButton",
                           "RequestToSupportButton", "ForumButton", "KorvexComButton"}) {
    GtkWidget* widget = Widget(name);
    GtkWidget* label = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
    ASSERT_TRUE(GTK_IS_LABEL(label)) << name;
    window_keys.emplace(gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(label))),
                        gtk_label_get_label(GTK_LABEL(label)));
  }
  EXPECT_EQ(Clashes(window_keys), std::vector<std::string>()) << "main window";
  SaveScreenshots();
}

// Runs a program to its end; its exit code and what it wrote to standard error.
int RunProgram(const std::vector<std::string>& argv, std::string* errors) {
  const std::string err = kxtest::MakeTempDir("run") + "/stderr";
  kxtest::Child child = kxtest::Spawn(argv, "", err);
  int status = 0;
  const bool ended = child.Wait(60s, &status);
  if (!ended) child.Kill();
  *errors = kxtest::ReadFile(err);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Catalogues, TheTemplateHoldsEveryTranslatableTextOfTheSources) {
  std::string errors;
  EXPECT_EQ(RunProgram({KX_BASH_PATH, KX_SOURCE_DIR "/po/update-pot.sh", "--check"}, &errors), 0) << errors;
}

TEST(Catalogues, TheGermanCatalogueTranslatesEveryMessageOfTheTemplate) {
  // msgcmp counts untranslated and fuzzy messages as missing.
  std::string errors;
  EXPECT_EQ(RunProgram({KX_MSGCMP_PATH, KX_SOURCE_DIR "/po/de.po", KX_SOURCE_DIR "/po/KorvexGUI_Unix.pot"}, &errors), 0)
      << errors;
}

}  // namespace
