// The Options dialog: the everyday settings, edited on a working copy of the main
// store that Apply hands back whole.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "KxGladeInit.h"
#include "Proxy.h"

// The dialog's working copy. Each opening, Set default and the main window's Load
// overwrite it whole; Apply copies it into the main store.
extern ConfHolder OptionsConf;
// The file named with the dialog's Save button, written at the next Apply; none when
// no save is pending.
extern std::optional<std::string> SaveSetting;
void ClearSaveSetting();

// The action names.
extern const char* const ActionNames[3];
// The action values a combo box of the Actions page offers, in its order. The one
// for incurable files offers no "Cure" (such an object has none to try); a settings
// file's "Cure" there shows as "Report", which is what the scanner does with it.
const std::vector<std::string>& ActionChoices(const std::string& variable);
// The proxy the updater will go through, as the dialog shows it beside the proxy
// login: its address and the variable it came from, or that there is none.
std::string ProxyServerText(const kx::ProxySetting& setting);

void OptionsDialogInit(KxGladeInit& dialog);
GtkWidget* InitNoteBook(const GladeXML* xml);
// Fills the dialog from `source`: OptionsConf becomes a copy of it; page -1 refreshes
// every page, 0 to 4 that page only; -2 (or no dialog) does nothing at all.
void OptionsDialog_SetDefault(const ConfHolder& source, int page);
void Actions_SetDefault(const GladeXML* xml);
void Programs_SetDefault(const GladeXML* xml);
GtkTreeView* InitExludePathsList(const GladeXML* xml);
GtkTreeModel* ExludePathsList_SetDefault();
GtkTreeView* InitLoadBasesTreeView(const GladeXML* xml);
// The bases list: the entries of ~/.korvex/local-bases whose names hold "vdb".
GtkTreeModel* FileListTable_SetDefault();
// The open dialog's description; null when no dialog is open.
GladeXML* OptionsDialogXml();
// The open dialog's window; null when none is open.
GtkWidget* OptionsDialogWindow();
// Another dialog applied the named variables: the open dialog's copy takes them, as
// applied already, so that its own Apply neither undoes them nor counts them as
// its own changes.
void OptionsTakeChanges(const std::vector<std::string>& names, const ConfHolder& from);

extern "C" {
int on_OptionButton_clicked(GtkWidget* widget, gpointer data);
int on_ScannerPathEntry_changed(GtkEditable* entry, gpointer data);
int on_UpdaterPathEntry_changed(GtkEditable* entry, gpointer data);
int on_ProxyLogin_changed(GtkEditable* entry, gpointer data);
int on_ProxyPassword_changed(GtkEditable* entry, gpointer data);
int on_AutoSaveSettingsAtExit_toggled(GtkToggleButton* button, gpointer data);
int on_QuarantineCheckButton_toggled(GtkToggleButton* button, gpointer data);
int on_ClearStatisticsAtCheckButton_toggled(GtkToggleButton* button, gpointer data);
int on_InfectedFiles_changed(GtkComboBox* box, gpointer data);
int on_IncurableFiles_changed(GtkComboBox* box, gpointer data);
int on_SuspiciousFiles_changed(GtkComboBox* box, gpointer data);
int on_ActionInfectedArchive_changed(GtkComboBox* box, gpointer data);
int on_ActionInfectedMail_changed(GtkComboBox* box, gpointer data);
int on_ActionInfectedContainer_changed(GtkComboBox* box, gpointer data);
int on_ActionAdware_changed(GtkComboBox* box, gpointer data);
int on_ActionDialers_changed(GtkComboBox* box, gpointer data);
int on_ActionJokes_changed(GtkComboBox* box, gpointer data);
int on_ActionRiskware_changed(GtkComboBox* box, gpointer data);
int on_ActionHacktools_changed(GtkComboBox* box, gpointer data);
int on_AddExcludePathButton_clicked(GtkWidget* button, gpointer data);
int on_DeleteExcludePathButton_clicked(GtkWidget* view);
int on_SetDefaultOptions_clicked(GtkWidget* button, gpointer data);
int on_ApplySettingsButton_clicked(GtkWidget* button, gpointer data);
// The virus-base page's public mirror box: Apply enters ClamAV's public mirror into
// the user's own update list (UD_CustomKvlFile), or takes it out.
int on_PublicMirrorCheckButton_toggled(GtkToggleButton* button, gpointer data);
// Close: asks first when changes are not applied (so does the window manager's close).
int on_CloseOptionsButton_clicked(GtkWidget* button, gpointer data);
}
