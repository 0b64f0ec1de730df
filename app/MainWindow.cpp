#include "MainWindow.h"

#include <glib/gi18n.h>
#include <unistd.h>


#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "CheckModes.h"
#include "ConfHolder.h"
#include "EchoWriter.h"
#include "KxFileStruct.h"
#include "Locale.h"
#include "Messages.h"
#include "SettingsFileCheck.h"
#include "Support.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "SettingsCommands.h"
#include "StatusBar.h"
#include "ScanRun.h"
#include "SignatureView.h"
#include "SystemPaths.h"
#include "TargetList.h"
#include "UserRecords.h"
#include "update/Updater.h"


namespace {

// Each toolbar button as wide as its own label: made as wide as the widest one
// ("Quarantine", or longer words in German), they would push the last ones behind
// the toolbar's overflow arrow in a window of the default width. The description's
// packing does not reach the items, so it is done here.
void FitToolbarItems(GladeXML* xml) {
  GtkWidget* toolbar = glade_xml_get_widget(xml, "MainToolbar");
  if (toolbar == nullptr) return;
  const int count = gtk_toolbar_get_n_items(GTK_TOOLBAR(toolbar));
  for (int at = 0; at < count; ++at)
    gtk_tool_item_set_homogeneous(gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), at), FALSE);
}

}  // namespace

void KorvexScannerMainWindowInit(GladeXML* xml) {
  GetTextInit();
  FitToolbarItems(xml);
  InitStartButtonIcon(xml);
  InitResultView(xml);
  SelectAllButtonInit(xml);
  ClearListButtonInit(xml);
  ActionBoxInit(xml);
  InitMenu(xml);
  InitToolBar(xml);
  InitSignatureView(xml);
  StatusBarInit(xml);
  BrowseHelp = _("/usr/bin/browser /opt/korvex/doc/x/en/index.html&");
}

// Closing the main window saves the settings when the user asked for that; FALSE
// lets the window close. Called by the window (or the menu), a failed save is told
// in a message; a quit by signal only writes it on standard error.
extern "C" gboolean on_KorvexScannerMainWindow_toggled(GtkWidget* widget, GdkEvent*, gpointer) {
  if (getMainConf().GetBool("GUI_AutoSaveSettingsAtExit")) SaveSettingsBeforeQuitting(widget != nullptr);
  return FALSE;
}

// A blank line in the echo of the scanner's lines; queued like the echo, so a
// standard output that nobody reads cannot freeze the window.
extern "C" int on_LogButton_clicked(GtkWidget*) {
  StandardOutputEcho().Write("\n");
  return 0;
}

// File > Quit leaves the way closing the window does.
extern "C" int on_QuitItem_activate(GtkMenuItem* item, gpointer) {
  on_KorvexScannerMainWindow_toggled(item != nullptr ? GTK_WIDGET(item) : nullptr, nullptr, nullptr);
  gtk_main_quit();
  return 0;
}

namespace {

// What is wrong with the user's settings file, for the user; empty when nothing is
// (a missing or empty file is a first start).
std::string SettingsFileTrouble(const std::string& file) {
  const std::string refusal = getMainConf().TreeEntryRefusal(file);
  if (!refusal.empty()) {
    gchar* shown = g_filename_display_name(refusal.c_str());
    gchar* text = g_strdup_printf(_("%s.\nThe program uses the default settings. Make it yours and writable by "
                                    "nobody else (chmod go-w), or remove it."),
                                  shown);
    std::string message = text;
    g_free(text);
    g_free(shown);
    return message;
  }
  struct stat status;
  if (lstat(file.c_str(), &status) != 0 || status.st_size == 0) return std::string();
  int error = 0;
  const SettingsFileCheck check = CheckSettingsFile(file, &error);
  if (check == SettingsFileCheck::Ok) return std::string();
  gchar* shown = g_filename_display_name(file.c_str());
  gchar* text = check == SettingsFileCheck::CannotRead
                    ? g_strdup_printf(_("The settings file %s cannot be read: %s.\n"
                                        "The program uses the default settings."),
                                      shown, std::strerror(error))
                    : g_strdup_printf(_("%s is not a settings file of this program.\n"
                                        "The program uses the default settings."),
                                      shown);
  std::string message = text;
  g_free(text);
  g_free(shown);
  return message;
}

// The lines of the settings file that were left out, for the user; empty when
// every line was read.
std::string UnreadLinesText(const std::string& file, const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string();
  constexpr std::size_t kShown = 20;
  gchar* shown = g_filename_display_name(file.c_str());
  gchar* head = g_strdup_printf(ngettext("This line of the settings file %s cannot be read and was left out; the "
                                         "settings of all other lines are used:",
                                         "These lines of the settings file %s cannot be read and were left out; the "
                                         "settings of all other lines are used:",
                                         lines.size()),
                                shown);
  std::string message = head;
  g_free(head);
  g_free(shown);
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
    gchar* line = g_utf8_make_valid(lines[i].c_str(), -1);
    message += "\n";
    message += line;
    g_free(line);
  }
  if (lines.size() > kShown) {
    gchar* more = g_strdup_printf(_("(and %zu more)"), lines.size() - kShown);
    message += "\n";
    message += more;
    g_free(more);
  }
  return message;
}

// The quarantine is opened once the window is up: a move that a crash left half
// done is finished or undone, and whatever the user's settings no longer keep goes.
gboolean OpenRecords(gpointer) {
  kx::records::CleanUpRecords(static_cast<std::int64_t>(time(nullptr)));
  return FALSE;
}

gboolean ShowSettingsTrouble(gpointer message) {
  ShowMessage(GTK_MESSAGE_WARNING, *static_cast<std::string*>(message));
  delete static_cast<std::string*>(message);
  return FALSE;
}

}  // namespace

void Init(const KxGladeInit& main_window) {
  // The settings come first: every area sets its widgets from them. A tree made
  // open to the group by an earlier version is made private before it is read.
  KxFileStruct::MakePrivate();
  const std::string settings_file = getMainConf().GetValueS("GUI_MyIniFileName");
  std::string trouble = SettingsFileTrouble(settings_file);
  getMainConf().SetAllVariablesFromIniFile(nullptr);
  if (trouble.empty()) trouble = UnreadLinesText(settings_file, getMainConf().ReadProblems());
  // Told once the main window is up, above it.
  if (!trouble.empty()) g_idle_add(ShowSettingsTrouble, new std::string(trouble));
  KorvexScannerMainWindowInit(main_window.xml);
  initFileListTable(main_window.xml);
  // Last, once the settings have told where the per-user tree lies.
  KxFileStruct::MakeMyDirStruct();
  // What the tree links: the signatures a check will load.
  RefreshSignatureView();
  g_idle_add(OpenRecords, nullptr);
}

StartUpResult StartUp(int* argc, char*** argv, KxGladeInit& main_window,
                      const std::function<void()>& make_icons) {
  GetTextInit();
  // Relative object names, ours and the scanner's, are relative to the working
  // directory; a missing one is not fatal.
  if (chdir(kx::WinDir) != 0) {
  }
  if (!gtk_init_check(argc, argv)) return StartUpResult::NoDisplay;
  main_window.Open(DataFile("KorvexScannerMainWindow.glade").c_str(), nullptr);
  if (main_window.xml == nullptr) return StartUpResult::NoMainWindow;
  if (make_icons) make_icons();
  Init(main_window);
  return StartUpResult::Ok;
}

