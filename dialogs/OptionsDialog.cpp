/*
 * Runs the Options dialog, one at a time: opening it fills the widgets from the main store, which
 * also replaces the working copy OptionsConf, and keeps a snapshot of it in dialog.taken. Each
 * widget handler writes its change straight into OptionsConf. Apply copies only the variables that
 * differ from the snapshot into the main store, moves the snapshot forward, hands the same names
 * to an Advanced dialog, and writes the public mirror box to the user's update list. Close asks
 * first while anything is unapplied, and the window's destroy signal resets all dialog state.
 */
#include "OptionsDialog.h"

#include <dirent.h>
#include <glib/gi18n.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "AdvancedDialog.h"
#include "CheckModes.h"
#include "DialogWidgets.h"
#include "GuiHelpers.h"
#include "Locale.h"
#include "Messages.h"
#include "SettingsCommands.h"
#include "SystemPaths.h"
#include "UpdateSources.h"
#include "WorkingCopy.h"

ConfHolder OptionsConf;
std::optional<std::string> SaveSetting;
// The combo rows follow this order, row 0 Report, 1 Cure, 2 Delete; the incurable-files list drops
// Cure, so its row 1 stands for Delete.
const char* const ActionNames[3] = {"Report", "Cure", "Delete"};

// Both lists are static and returned by reference, so the reference stays valid for the program's
// life; only the exact name IncurableFiles gets the two-entry list.
const std::vector<std::string>& ActionChoices(const std::string& variable) {
  static const std::vector<std::string> all = {ActionNames[0], ActionNames[1], ActionNames[2]};
  static const std::vector<std::string> without_cure = {ActionNames[0], ActionNames[2]};
  return variable == "IncurableFiles" ? without_cure : all;
}

// Three cases: no variable set gives a fixed notice, a variable with an empty host names that
// variable as unusable, and otherwise the text is ProxyAddress's result followed by the variable
// in brackets.
std::string ProxyServerText(const kx::ProxySetting& setting) {
  if (setting.variable.empty()) return _("none set (http_proxy, https_proxy)");
  gchar* text = setting.proxy.host.empty()
                    ? g_strdup_printf(_("none: %s holds no address the updater can use"), setting.variable.c_str())
                    : g_strdup_printf(_("%s (from %s)"), kx::ProxyAddress(setting.proxy).c_str(),
                                      setting.variable.c_str());
  // The text is copied into a std::string so the g_strdup_printf buffer can be freed before
  // returning.
  std::string shown = text;
  g_free(text);
  return shown;
}

namespace {

// The open dialog: its description and the widgets kept from it. All are null while
// no dialog is open.
struct OptionsDialogState {
  // Copied in by OptionsDialogInit; ForgetDialog releases its xml when the window is destroyed.
  KxGladeInit glade;
  GtkWidget* window = nullptr;
  GtkWidget* notebook = nullptr;
  GtkTreeView* exclude_view = nullptr;
  // The view holds the model's reference, so this pointer is valid only while the view exists.
  GtkListStore* exclude_store = nullptr;
  GtkTreeView* bases_view = nullptr;
  // The working copy as it was taken from the main store, or last applied: what
  // differs from it is the user's unapplied change.
  ConfHolder taken;
  // ClamAV's public mirror in the user's own update list: as the box shows it, and
  // as the list holds it.
  bool public_mirror = false;
  // The list's state when it was read or last written; ApplyPublicMirror writes only when
  // public_mirror differs from it.
  bool public_mirror_taken = false;
};
// One state for the whole process: on_OptionButton_clicked refuses a second dialog, and
// ForgetDialog resets this to the defaults above.
OptionsDialogState dialog;

// The action combo boxes, in the order they are filled.
const char* const kActionVariables[] = {"InfectedFiles",        "IncurableFiles",         "ActionRiskware",
                                        "ActionJokes",          "ActionInfectedMail",     "ActionInfectedContainer",
                                        "ActionInfectedArchive", "ActionHacktools",       "ActionDialers",
                                        "ActionAdware",         "SuspiciousFiles"};

// Holds dialog.glade by reference, so it follows whichever description is open; while none is,
// every helper does nothing.
const DialogWidgets widgets(dialog.glade);

// The entry's whole text is stored on every change; the type check keeps any other widget from
// being read as an entry.
void StoreEntry(GtkEditable* entry, const char* variable) {
  if (entry != nullptr && GTK_IS_ENTRY(entry)) OptionsConf.SetValueS(variable, gtk_entry_get_text(GTK_ENTRY(entry)));
}

// The row is mapped back through the same list that filled the box: row 1 stores "Cure" for
// InfectedFiles but "Delete" for IncurableFiles. Row -1, nothing chosen, or a row past the list
// stores nothing.
void StoreAction(GtkComboBox* box, const char* variable) {
  const gint index = box != nullptr ? gtk_combo_box_get_active(box) : -1;
  const auto& choices = ActionChoices(variable);
  if (index >= 0 && static_cast<std::size_t>(index) < choices.size()) OptionsConf.SetValueS(variable, choices[index]);
}

// The dialog went away (closed by its button or the window manager).
void ForgetDialog(GtkWidget*, gpointer) {
  if (dialog.glade.xml != nullptr) g_object_unref(dialog.glade.xml);
  // Reset after the unref so no pointer into the destroyed window remains; OptionsDialogWindow
  // then answers null and the next Options click loads the description anew.
  dialog = OptionsDialogState();
}

// The public mirror goes into the user's own update list or out of it; the system's
// list stays as it is.
void ApplyPublicMirror() {
  // Nothing to write while no dialog is open or the box already matches the list.
  if (dialog.window == nullptr || dialog.public_mirror == dialog.public_mirror_taken) return;
  // The path comes from the working copy, which ApplyOptionsCopy has just copied into the main
  // store.
  const std::string list = OptionsConf.GetValueS("UD_CustomKvlFile");
  if (kx::SetPublicMirror(list, dialog.public_mirror)) {
    // On success the list state follows the box, so Unapplied stops counting it; on failure the
    // two stay apart and the mirror change still counts as unapplied.
    dialog.public_mirror_taken = dialog.public_mirror;
    return;
  }
  gchar* shown = g_filename_display_name(list.c_str());
  gchar* text = g_strdup_printf(_("Your update list %s could not be written: %s."), shown, std::strerror(errno));
  ShowMessage(GTK_MESSAGE_ERROR, text);
  g_free(text);
  g_free(shown);
}

// What the update sources are now: the public mirror in the user's own list, and
// whether the system keeps ClamAV's databases current already.
void ShowUpdateSources() {
  // Both fields start equal, so opening the dialog alone leaves nothing unapplied.
  dialog.public_mirror = dialog.public_mirror_taken =
      kx::FileHoldsPublicMirror(OptionsConf.GetValueS("UD_CustomKvlFile"));
  // If this changes the box, its toggled handler runs and stores the same value in
  // dialog.public_mirror.
  widgets.SetActive("PublicMirrorCheckButton", dialog.public_mirror);
  if (GtkWidget* label = widgets.Widget("SystemDatabasesLabel")) {
    // The label is shown only while the system keeps the databases current as of now, and hidden
    // otherwise.
    if (kx::SystemDatabasesKeptCurrent(kx::ClamAVDatabaseDir, std::time(nullptr)))
      gtk_widget_show(label);
    else
      gtk_widget_hide(label);
  }
}

// The user's changes go into the main store, and only those: what another dialog
// applied meanwhile stays. An Advanced dialog with a copy of its own takes them too.
void ApplyOptionsCopy() {
  // Changes are found against the snapshot, not the main store, so a variable another dialog
  // applied meanwhile, and this one never touched, is not overwritten.
  const std::vector<std::string> changed = ChangedVariables(dialog.taken, OptionsConf);
  CopyVariables(changed, OptionsConf, getMainConf());
  // The snapshot moves to the working copy so the same change is neither applied nor counted
  // twice.
  dialog.taken = OptionsConf;
  AdvancedTakeChanges(changed, OptionsConf);
  // The mirror is written last, after UD_CustomKvlFile has reached the main store.
  ApplyPublicMirror();
}

// True when any of three holds: a variable differs from the snapshot, a Save file waits for Apply,
// or the mirror box differs from the list.
bool Unapplied() {
  return !ChangedVariables(dialog.taken, OptionsConf).empty() || SaveSetting ||
         dialog.public_mirror != dialog.public_mirror_taken;
}

// Close, by the button or the window manager: unapplied changes are not dropped
// without asking. An Advanced dialog that edits this dialog's copy closes with it.
void CloseOptionsDialog() {
  if (dialog.window == nullptr) return;
  if (Unapplied()) {
    switch (AskBeforeClosing(dialog.window)) {
      case CloseAnswer::Stay:
        // Stay leaves the dialog open with every change kept.
        return;
      case CloseAnswer::Apply:
        // Apply runs in full, including a pending Save file, before the window goes.
        on_ApplySettingsButton_clicked(nullptr, nullptr);
        break;
      case CloseAnswer::Discard:
        // Discarding drops the pending Save file as well; the working copy is refilled at the next
        // opening.
        ClearSaveSetting();
        break;
    }
  }
  CloseAdvancedSharingOptionsCopy();
  // Checked again before destroying; the destroy signal runs ForgetDialog, which resets all dialog
  // state.
  if (dialog.window != nullptr) gtk_widget_destroy(dialog.window);
}

gboolean CloseOnDelete(GtkWidget*, GdkEvent*, gpointer) {
  CloseOptionsDialog();
  // TRUE keeps the window manager from destroying the window itself, so CloseOptionsDialog decides
  // whether it closes.
  return TRUE;
}

}  // namespace

void ClearSaveSetting() { SaveSetting.reset(); }

GladeXML* OptionsDialogXml() { return dialog.glade.xml; }

extern "C" int on_OptionButton_clicked(GtkWidget* widget, gpointer) {
  // One dialog at a time: a second would edit the same working copy.
  if (dialog.window != nullptr) {
    gtk_window_present(GTK_WINDOW(dialog.window));
    return 0;
  }
  // A fresh description per opening; on failure it is released here, since no dialog state holds
  // it yet.
  KxGladeInit glade;
  GtkWidget* window = glade.Open(DataFile("OptionsDialog.glade").c_str(), "OptionsDialog");
  if (glade.xml == nullptr || window == nullptr) {
    if (glade.xml != nullptr) g_object_unref(glade.xml);
    return 0;
  }
  // From here dialog state holds the description's reference, released by ForgetDialog.
  OptionsDialogInit(glade);
  KeepOver(window, widget);
  return 0;
}

void OptionsDialogInit(KxGladeInit& loaded) {
  // Stored first: OptionsDialog_SetDefault and the widget helpers do nothing while
  // dialog.glade.xml is null.
  dialog.glade = loaded;
  dialog.window = glade_xml_get_widget(loaded.xml, "OptionsDialog");
  if (dialog.window != nullptr) {
    g_signal_connect(dialog.window, "destroy", G_CALLBACK(ForgetDialog), nullptr);
    g_signal_connect(dialog.window, "delete-event", G_CALLBACK(CloseOnDelete), nullptr);
  }
  // The exclude store and the bases view must exist before OptionsDialog_SetDefault fills them;
  // the notebook is kept for Set default's page number.
  InitExludePathsList(loaded.xml);
  InitLoadBasesTreeView(loaded.xml);
  InitNoteBook(loaded.xml);
  // Page -1 refills all five pages from the main store, which also replaces OptionsConf whole.
  OptionsDialog_SetDefault(getMainConf(), -1);
  // Taken after filling, so whatever the widget handlers write back while the widgets are set
  // counts as the starting state, not as a change.
  dialog.taken = OptionsConf;
  ShowUpdateSources();
}

GtkWidget* OptionsDialogWindow() { return dialog.window; }

void OptionsTakeChanges(const std::vector<std::string>& names, const ConfHolder& from) {
  if (dialog.window == nullptr) return;
  CopyVariables(names, from, OptionsConf);
  CopyVariables(names, from, dialog.taken);
}

extern "C" int on_PublicMirrorCheckButton_toggled(GtkToggleButton* button, gpointer) {
  // Only the box state changes here; the update list is written at Apply.
  dialog.public_mirror = gtk_toggle_button_get_active(button);
  return 0;
}

extern "C" int on_CloseOptionsButton_clicked(GtkWidget*, gpointer) {
  CloseOptionsDialog();
  return 0;
}

GtkWidget* InitNoteBook(const GladeXML* xml) {
  // The const_cast is needed because glade_xml_get_widget takes a non-const description.
  dialog.notebook = glade_xml_get_widget(const_cast<GladeXML*>(xml), "NoteBookOptions");
  return dialog.notebook;
}

void OptionsDialog_SetDefault(const ConfHolder& source, int page) {
  if (dialog.glade.xml == nullptr || page == -2) return;
  GetTextInit();
  // The source may be the working copy itself (a Load in the dialog).
  if (&source != &OptionsConf) OptionsConf = source;
  // Example: page 3 gives first and last both 3, one pass; page -1 gives 0 to 4. A page above 4
  // only reaches the default case and fills nothing.
  const int first = page == -1 ? 0 : page;
  const int last = page == -1 ? 4 : page;
  for (int at = first; at <= last; ++at) {
    switch (at) {
      case 0:
        // Setting a widget can fire its change handler, which writes the same value back into
        // OptionsConf.
        widgets.SetEntry("ScannerPathEntry", OptionsConf.GetValueS("GUI_ScannerPath"));
        widgets.SetActive("AutoSaveSettingsAtExit", OptionsConf.GetBool("GUI_AutoSaveSettingsAtExit"));
        widgets.SetActive("ClearStatisticsAtCheckButton", OptionsConf.GetBool("GUI_AutoClearStatisticAtExit"));
        // The exclude list is rebuilt from ExcludePaths of the copy just taken.
        ExludePathsList_SetDefault();
        break;
      case 1:
        Actions_SetDefault(dialog.glade.xml);
        widgets.SetActive("QuarantineCheckButton", OptionsConf.GetBool("Quarantine"));
        break;
      case 2:
        Checking_SetDefault(dialog.glade.xml);
        break;
      case 3:
        Programs_SetDefault(dialog.glade.xml);
        widgets.SetEntry("UpdaterPathEntry", OptionsConf.GetValueS("GUI_UpdaterPath"));
        widgets.SetEntry("ProxyPassword", OptionsConf.GetValueS("UD_ProxyPassword"));
        widgets.SetEntry("ProxyLogin", OptionsConf.GetValueS("UD_ProxyLogin"));
        // The server comes from the environment the updater inherits from this program.
        widgets.SetLabel("ProxyServerLabel", ProxyServerText(kx::ProxySettingFromEnvironment()));
        break;
      case 4:
        FileListTable_SetDefault();
        widgets.SetLabel("engine_ver_label", OptionsConf.GetValueS("EngineVersion"));
        widgets.SetLabel("shell_ver_label", OptionsConf.GetValueS("ShellVersion"));
        {
          // "unknown" is the settings file's word for "never updated"; the user reads
          // it in their own language. A date stays as the updater wrote it.
          const std::string last_update = OptionsConf.GetValueS("LastUpdate");
          widgets.SetLabel("last_update_time_label", last_update == "unknown" ? _("unknown") : last_update);
        }
        // The record count is turned into text for the label.
        widgets.SetLabel("total_viruses_label", std::to_string(OptionsConf.GetInt("TotalVirusRecord")));
        break;
      default:
        break;
    }
  }
}

void Actions_SetDefault(const GladeXML* xml) {
  // Each box has the same name in the description as its variable; a box the description lacks is
  // skipped.
  for (const char* variable : kActionVariables) {
    GtkWidget* box = glade_xml_get_widget(const_cast<GladeXML*>(xml), variable);
    if (box == nullptr) continue;
    const std::string value = OptionsConf.GetValueS(variable);
    const auto& choices = ActionChoices(variable);
    // A value in neither list, or "Cure" for IncurableFiles, keeps index 0, Report.
    int index = 0;
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (value == choices[i]) index = static_cast<int>(i);
    // Showing a value outside the table as "Report" stores nothing: the variable is
    // written back only when the user picks an action.
    const std::string before = OptionsConf.GetValueS(variable);
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), index);
    // Setting the row fires the box's changed handler, which stores the row's action; restoring
    // the earlier value undoes that write.
    OptionsConf.SetValueS(variable, before);
  }
}

void Programs_SetDefault(const GladeXML* xml) {
  // Row 0 of each program box is selected; no setting is read for them.
  for (const char* name : {"BrowserComboBoxEntry", "MailComboBoxEntry"})
    if (GtkWidget* box = glade_xml_get_widget(const_cast<GladeXML*>(xml), name))
      gtk_combo_box_set_active(GTK_COMBO_BOX(box), 0);
}

GtkTreeView* InitExludePathsList(const GladeXML* xml) {
  GtkWidget* view = glade_xml_get_widget(const_cast<GladeXML*>(xml), "ExcludePathList");
  if (view == nullptr) return nullptr;
  dialog.exclude_view = GTK_TREE_VIEW(view);
  // Two columns, a flag and a path; the rows fill only column 1, the path.
  dialog.exclude_store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  gtk_tree_view_set_model(dialog.exclude_view, GTK_TREE_MODEL(dialog.exclude_store));
  g_object_unref(dialog.exclude_store);  // the view keeps the only reference
  Table::Column column(_("File"), 0);
  Table::Renderer text(Table::Renderer::Text, nullptr, Table::Renderer::PackStartFixed, set_func_text_vb, nullptr);
  // The column draws model column 1 through set_func_text_vb.
  column.Add(text, 1);
  gtk_tree_view_append_column(dialog.exclude_view, column.column);
  ExludePathsList_SetDefault();
  return dialog.exclude_view;
}

GtkTreeModel* ExludePathsList_SetDefault() {
  if (dialog.exclude_store == nullptr) return nullptr;
  const StringList paths = OptionsConf.GetList("ExcludePaths");
  // Cleared first so repeated refreshes do not pile up rows.
  gtk_list_store_clear(dialog.exclude_store);
  for (const std::string& path : paths) InsertRow(dialog.exclude_store, 1, path.c_str(), -1);
  return GTK_TREE_MODEL(dialog.exclude_store);
}

GtkTreeView* InitLoadBasesTreeView(const GladeXML* xml) {
  GtkWidget* view = glade_xml_get_widget(const_cast<GladeXML*>(xml), "LoadBasesTreeView");
  if (view == nullptr) return nullptr;
  dialog.bases_view = GTK_TREE_VIEW(view);
  Table::Column column(_("Virus bases"), 0);
  Table::Renderer text(Table::Renderer::Text, "text", Table::Renderer::PackStartFixed, nullptr, nullptr);
  g_object_set(text.renderer, "cell-background-gdk", &CellBackground, nullptr);
  column.Add(text, 0);
  gtk_tree_view_append_column(dialog.bases_view, column.column);
  return dialog.bases_view;
}

GtkTreeModel* FileListTable_SetDefault() {
  if (dialog.bases_view == nullptr) return nullptr;
  // A new store each time; setting it on the view drops the previous one, and the unref leaves the
  // view as the only holder.
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  gtk_tree_view_set_model(dialog.bases_view, GTK_TREE_MODEL(store));
  g_object_unref(store);
  const char* home = std::getenv("HOME");
  // With HOME unset the path becomes /.korvex/local-bases from the root.
  const std::string dir_name = std::string(home != nullptr ? home : "") + "/.korvex/local-bases";
  if (DIR* dir = opendir(dir_name.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // Any name holding "vdb" anywhere passes, e.g. main.vdb; "." and ".." never do.
      if (std::string(entry->d_name).find("vdb") == std::string::npos) continue;
      // Shown as the toolkit shows file names.
      gchar* shown = g_filename_display_name(entry->d_name);
      InsertRow(store, 0, shown, -1);
      g_free(shown);
    }
    closedir(dir);
  }
  return GTK_TREE_MODEL(store);
}

// Each entry handler stores its text under its own variable on every keystroke.
extern "C" int on_ScannerPathEntry_changed(GtkEditable* entry, gpointer) {
  StoreEntry(entry, "GUI_ScannerPath");
  return 0;
}
extern "C" int on_UpdaterPathEntry_changed(GtkEditable* entry, gpointer) {
  StoreEntry(entry, "GUI_UpdaterPath");
  return 0;
}
extern "C" int on_ProxyLogin_changed(GtkEditable* entry, gpointer) {
  StoreEntry(entry, "UD_ProxyLogin");
  return 0;
}
extern "C" int on_ProxyPassword_changed(GtkEditable* entry, gpointer) {
  StoreEntry(entry, "UD_ProxyPassword");
  return 0;
}

// Each toggle writes the box state at once; nothing waits for Apply except the main store copy.
extern "C" int on_AutoSaveSettingsAtExit_toggled(GtkToggleButton* button, gpointer) {
  OptionsConf.SetBool("GUI_AutoSaveSettingsAtExit", gtk_toggle_button_get_active(button));
  return 0;
}
extern "C" int on_QuarantineCheckButton_toggled(GtkToggleButton* button, gpointer) {
  OptionsConf.SetBool("Quarantine", gtk_toggle_button_get_active(button));
  return 0;
}
extern "C" int on_ClearStatisticsAtCheckButton_toggled(GtkToggleButton* button, gpointer) {
  OptionsConf.SetBool("GUI_AutoClearStatisticAtExit", gtk_toggle_button_get_active(button));
  return 0;
}

// Each use defines on_<variable>_changed and passes the variable's name as a string, so the name
// must match both the description's handler and the settings variable.
#define KX_ACTION_HANDLER(variable)                                  \
  extern "C" int on_##variable##_changed(GtkComboBox* box, gpointer) { \
    StoreAction(box, #variable);                                     \
    return 0;                                                        \
  }
KX_ACTION_HANDLER(InfectedFiles)
KX_ACTION_HANDLER(IncurableFiles)
KX_ACTION_HANDLER(SuspiciousFiles)
KX_ACTION_HANDLER(ActionInfectedArchive)
KX_ACTION_HANDLER(ActionInfectedMail)
KX_ACTION_HANDLER(ActionInfectedContainer)
KX_ACTION_HANDLER(ActionAdware)
KX_ACTION_HANDLER(ActionDialers)
KX_ACTION_HANDLER(ActionJokes)
KX_ACTION_HANDLER(ActionRiskware)
KX_ACTION_HANDLER(ActionHacktools)
#undef KX_ACTION_HANDLER

extern "C" int on_AddExcludePathButton_clicked(GtkWidget*, gpointer) {
  const char* name = OpenFile(g_get_home_dir(), _("Leave a file out of every check"));
  // A null name from OpenFile, or no exclude list, adds nothing.
  if (name == nullptr || dialog.exclude_store == nullptr) return 0;
  InsertRow(dialog.exclude_store, 1, name, -1);
  // The view and ExcludePaths both take the path, keeping them in step.
  OptionsConf.AddStringToVector("ExcludePaths", name);
  return 0;
}

extern "C" int on_DeleteExcludePathButton_clicked(GtkWidget* view) {
  // The argument is checked to be a tree view before its selection is used.
  if (dialog.exclude_store == nullptr || view == nullptr || !GTK_IS_TREE_VIEW(view)) return 0;
  StringList paths = OptionsConf.GetList("ExcludePaths");
  // The whole list is read, passed to DeleteButton with the store and view, and written back
  // whole.
  DeleteButton(dialog.exclude_store, GTK_TREE_VIEW(view), paths);
  OptionsConf.SetList("ExcludePaths", paths);
  return 0;
}

extern "C" int on_SetDefaultOptions_clicked(GtkWidget*, gpointer) {
  if (dialog.notebook == nullptr) return 0;
  // A fresh ConfHolder supplies the defaults: the working copy takes every one of them, while only
  // the current page's widgets are refilled.
  const ConfHolder defaults;
  OptionsDialog_SetDefault(defaults, gtk_notebook_get_current_page(GTK_NOTEBOOK(dialog.notebook)));
  return 0;
}

extern "C" int on_ApplySettingsButton_clicked(GtkWidget*, gpointer) {
  ApplyOptionsCopy();
  if (SaveSetting) {
    // The name is copied and the pending save cleared before saving, so a failed save is reported
    // once and not tried again at the next Apply.
    const std::string file = *SaveSetting;
    ClearSaveSetting();
    SaveMainSettingsAs(file);
  }
  return 0;
}
