/*
 * The Advanced dialog keeps its whole state in the single `dialog` record: it is filled when the
 * window is built and reset by the window's destroy handler. AdvancedInit fills every widget from
 * the working copy that getAdvancedConf returns, and each widget handler below writes its value
 * straight back into that copy. on_AdvancedOpt_activate must set shares_options_copy before
 * AdvancedInit runs, because that flag picks the copy. With a copy of its own, Apply and Close
 * compare it with `taken` and copy only the variables that differ into the main store. When
 * sharing, Apply is handed to the Options dialog's own Apply.
 */
#include "AdvancedDialog.h"

#include <glib/gi18n.h>

#include <string>

#include "DialogWidgets.h"
#include "GuiHelpers.h"
#include "Locale.h"
#include "OptionsDialog.h"
#include "SettingsCommands.h"
#include "SharedParser.h"
#include "TextDialog.h"
#include "WorkingCopy.h"

// SelectIn turns a stored string into its position in a table, and StoreChoice turns a position
// back into the string. Reordering a table without reordering its combo box's items therefore
// stores a different value for the same item.
const char* const SyslogFacilities[12] = {"Daemon", "Mail",   "Kern",   "Local0", "Local1", "Local2",
                                          "Local3", "Local4", "Local5", "Local6", "Local7", "User"};
const char* const SyslogPriorities[4] = {"Info", "Notice", "Alert", "Warning"};
const char* const UpdaterLogLevels[6] = {"Debug", "Verbose", "Info", "Warning", "Error", "Quiet"};

namespace {

// The open dialog and what is kept from it; all null while none is open.
struct AdvancedDialogState {
  // The loaded description; ForgetDialog drops its xml when the window goes.
  KxGladeInit glade;
  // Null exactly while no dialog is open; on_AdvancedOpt_activate, CloseAdvancedDialog and
  // AdvancedTakeChanges all test it.
  GtkWidget* window = nullptr;
  GtkWidget* notebook = nullptr;
  // Each tree view holds the only reference to its store, so these pointers are valid only while
  // the window lives; ForgetDialog nulls them.
  GtkListStore* virus_bases = nullptr;
  GtkListStore* file_types = nullptr;
  // The LogFileName of a default-built ConfHolder, shown in the entry while syslog is chosen.
  std::string default_log_file_name;
  // Opened from the Options dialog: the working copy is OptionsConf.
  bool shares_options_copy = false;
  // A copy of its own as it was taken from the main store, or last applied.
  ConfHolder taken;
};
// The only instance, which is why one Advanced dialog at a time is allowed.
AdvancedDialogState dialog;

// `dialog` is defined above, so within this file it is constructed first.
const DialogWidgets widgets(dialog.glade);

// Shows a stored string as the combo box item at the same position in `table`. N is deduced from
// the array and bounds the search, so the tables need no end marker.
template <std::size_t N>
void SelectIn(const char* name, const char* const (&table)[N], const std::string& value) {
  GtkWidget* box = widgets.Widget(name);
  if (box == nullptr) return;
  // A value outside the table selects nothing; the variable keeps it until the user
  // picks an item.
  gtk_combo_box_set_active(GTK_COMBO_BOX(box), _GetIndex(value.c_str(), const_cast<const char**>(table),
                                                          const_cast<const char**>(table) + N));
}

// Reverse of SelectIn. A null box, no active item (-1) or an index at or past N stores nothing, so
// the variable keeps its old value. Example: index 3 in SyslogFacilities stores "Local0".
template <std::size_t N>
void StoreChoice(GtkComboBox* box, const char* const (&table)[N], const char* variable) {
  const gint index = box != nullptr ? gtk_combo_box_get_active(box) : -1;
  if (index >= 0 && static_cast<std::size_t>(index) < N) getAdvancedConf().SetValueS(variable, table[index]);
}

// Writes into whichever copy getAdvancedConf picks: OptionsConf when the dialog was opened from
// the Options dialog, the dialog's own copy otherwise.
void StoreToggle(GtkToggleButton* button, const char* variable) {
  getAdvancedConf().SetBool(variable, gtk_toggle_button_get_active(button));
}

void StoreSpin(GtkSpinButton* spin, const char* variable) {
  getAdvancedConf().SetInt(variable, gtk_spin_button_get_value_as_int(spin));
}

// A radio group signals the button that loses the choice too; only the chosen one
// stores its value.
void ScanFilesChosen(GtkToggleButton* button, const char* value) {
  if (!Chosen(button)) return;
  getAdvancedConf().SetValueS("ScanFiles", value);
  const bool by_type = std::string(value) == "ByType";
  widgets.SetSensitive("ExectionsList", by_type);
  widgets.SetSensitive("ExectionsButtons", by_type);
}

void PriorityChosen(GtkToggleButton* button, std::int32_t priority) {
  if (Chosen(button)) getAdvancedConf().SetInt("ScanPriority", priority);
}

// The store has two columns, a boolean and a string. The "File" column draws only column 1 through
// set_func_text_vb. When the view is missing, null is returned and *store keeps its null, which
// FillFileList, DeleteFromList and the Add handlers all test.
GtkListStore* InitFileList(const char* view_name, GtkListStore** store) {
  GtkWidget* view = widgets.Widget(view_name);
  if (view == nullptr) return nullptr;
  *store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(*store));
  g_object_unref(*store);  // the view keeps the only reference
  Table::Column column(_("File"), 0);
  Table::Renderer text(Table::Renderer::Text, nullptr, Table::Renderer::PackStartFixed, set_func_text_vb, nullptr);
  column.Add(text, 1);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), column.column);
  return *store;
}

// Rows follow the list's order, one per item, in column 1. Clearing first lets a refill replace
// the rows rather than append to them.
GtkTreeModel* FillFileList(GtkListStore* store, const StringList& items) {
  if (store == nullptr) return nullptr;
  gtk_list_store_clear(store);
  for (const std::string& item : items) InsertRow(store, 1, item.c_str(), -1);
  return GTK_TREE_MODEL(store);
}

// The variable's list is read, handed to DeleteButton with the store and view, and written back
// whole. The variable ends up exactly as DeleteButton left `items`. A view that is not a tree view
// changes nothing.
void DeleteFromList(GtkListStore* store, GtkWidget* view, const char* variable) {
  if (store == nullptr || view == nullptr || !GTK_IS_TREE_VIEW(view)) return;
  StringList items = getAdvancedConf().GetList(variable);
  DeleteButton(store, GTK_TREE_VIEW(view), items);
  getAdvancedConf().SetList(variable, items);
}

// Runs on the window's "destroy". Resetting the record also clears shares_options_copy, so from
// then on getAdvancedConf returns OwnCopy. OwnCopy is not reset here: it keeps the last values
// until the next opening reseeds it.
void ForgetDialog(GtkWidget*, gpointer) {
  if (dialog.glade.xml != nullptr) g_object_unref(dialog.glade.xml);
  dialog = AdvancedDialogState();
}

// A function-local static, built on first use; it outlives every dialog.
ConfHolder& OwnCopy() {
  static ConfHolder working_copy;
  return working_copy;
}

// A copy of its own: only the user's changes go into the main store, so what the
// Options dialog applied meanwhile stays; an open Options dialog takes them too.
void ApplyOwnCopy() {
  // Example: the user changed MaxLogSize while the Options dialog applied ScanPriority. Only
  // MaxLogSize differs from `taken`, so only it is copied, and the main store keeps the new
  // ScanPriority. Resetting `taken` afterwards makes a second Apply send nothing.
  const std::vector<std::string> changed = ChangedVariables(dialog.taken, OwnCopy());
  CopyVariables(changed, OwnCopy(), getMainConf());
  dialog.taken = OwnCopy();
  OptionsTakeChanges(changed, OwnCopy());
}

// Stay leaves the window open. Apply and Discard both go on to destroy it, which fires
// ForgetDialog.
void CloseAdvancedDialog() {
  if (dialog.window == nullptr) return;
  // The Options dialog's copy stays with the Options dialog, which asks in turn.
  if (!dialog.shares_options_copy && !ChangedVariables(dialog.taken, OwnCopy()).empty()) {
    switch (AskBeforeClosing(dialog.window)) {
      case CloseAnswer::Stay:
        return;
      case CloseAnswer::Apply:
        ApplyOwnCopy();
        break;
      case CloseAnswer::Discard:
        break;
    }
  }
  if (dialog.window != nullptr) gtk_widget_destroy(dialog.window);
}

// Returning TRUE stops GTK from destroying the window itself, so the window manager's close also
// asks first and can be refused with Stay.
gboolean CloseOnDelete(GtkWidget*, GdkEvent*, gpointer) {
  CloseAdvancedDialog();
  return TRUE;
}

}  // namespace

// Tests only the flag; after ForgetDialog the flag is false, so with no dialog open this is
// OwnCopy.
ConfHolder& getAdvancedConf() { return dialog.shares_options_copy ? OptionsConf : OwnCopy(); }

GladeXML* AdvancedDialogXml() { return dialog.glade.xml; }

// Also false while on_AdvancedOpt_activate has set the flag but no window exists yet.
bool AdvancedSharesOptionsCopy() { return dialog.window != nullptr && dialog.shares_options_copy; }

// The names go into both OwnCopy and `taken`, so ChangedVariables does not count them as the
// user's own changes. A sharing dialog is skipped because OptionsConf is the Options dialog's own
// copy. Every page is then refilled to show the new values.
void AdvancedTakeChanges(const std::vector<std::string>& names, const ConfHolder& from) {
  if (dialog.window == nullptr || dialog.shares_options_copy) return;
  CopyVariables(names, from, OwnCopy());
  CopyVariables(names, from, dialog.taken);
  Advanced_SetDefault(OwnCopy(), -1);
}

// Destroyed without asking: the shared copy's changes are the Options dialog's to ask about.
void CloseAdvancedSharingOptionsCopy() {
  if (AdvancedSharesOptionsCopy()) gtk_widget_destroy(dialog.window);
}

extern "C" int on_CloseAdvancedButton_clicked(GtkWidget*, gpointer) {
  CloseAdvancedDialog();
  return 0;
}

// Whether the dialog shares the copy depends on which window the activating widget sits in. From
// the Options dialog's button it is that dialog's window, so the copy is shared; from the menu it
// is not.
extern "C" int on_AdvancedOpt_activate(GtkWidget* widget, gpointer) {
  // One dialog at a time: a second would re-seed the copy the first one edits.
  if (dialog.window != nullptr) {
    gtk_window_present(GTK_WINDOW(dialog.window));
    return 0;
  }
  // Opened by a button of the Options dialog, it edits that dialog's copy.
  GtkWidget* options = OptionsDialogWindow();
  dialog.shares_options_copy =
      options != nullptr && widget != nullptr && gtk_widget_get_toplevel(widget) == options;
  KxGladeInit glade;
  glade.Open(DataFile("Advanced.glade").c_str(), "Advanced");
  // A missing or unreadable description opens nothing and clears the flag, so nothing stays marked
  // as shared.
  if (glade.xml == nullptr) {
    dialog.shares_options_copy = false;
    return 0;
  }
  GtkWidget* window = glade_xml_get_widget(glade.xml, "Advanced");
  AdvancedInit(glade);
  KeepOver(window, widget);
  return 0;
}

// The order matters. OwnCopy is reseeded before getAdvancedConf picks it, and dialog.glade is set
// before `widgets` and Advanced_SetDefault use it (the latter returns at once on a null xml).
// `taken` is recorded last, so whatever filling the widgets writes back, such as the "syslog"
// LogFileName, is not counted as a change of the user's.
void AdvancedInit(KxGladeInit& loaded) {
  GetTextInit();
  dialog.default_log_file_name = ConfHolder().GetValueS("LogFileName");
  if (!dialog.shares_options_copy) OwnCopy() = getMainConf();
  ConfHolder& copy = getAdvancedConf();
  dialog.glade = loaded;
  dialog.window = glade_xml_get_widget(loaded.xml, "Advanced");
  if (dialog.window != nullptr) {
    // The destroy handler resets the state; delete-event is routed through the closing question.
    g_signal_connect(dialog.window, "destroy", G_CALLBACK(ForgetDialog), nullptr);
    g_signal_connect(dialog.window, "delete-event", G_CALLBACK(CloseOnDelete), nullptr);
  }
  InitExectionList(loaded.xml);
  InitVirusBaseList(loaded.xml);
  Advanced_SetDefault(copy, -1);
  dialog.notebook = glade_xml_get_widget(loaded.xml, "NoteBookAdvanced");
  dialog.taken = OwnCopy();
}

// Looks the view up through `widgets` and fills it from the working copy.
GtkTreeView* InitVirusBaseList(const GladeXML*) {
  if (InitFileList("VirusBaseList", &dialog.virus_bases) == nullptr) return nullptr;
  VirusPathList_SetDefault(getAdvancedConf());
  widgets.SetSensitive("VirusBaseList", true);
  return GTK_TREE_VIEW(widgets.Widget("VirusBaseList"));
}

// The rows are filled later, on page 1 of Advanced_SetDefault.
GtkTreeView* InitExectionList(const GladeXML*) {
  if (InitFileList("ExectionsList", &dialog.file_types) == nullptr) return nullptr;
  return GTK_TREE_VIEW(widgets.Widget("ExectionsList"));
}

GtkTreeModel* VirusPathList_SetDefault(ConfHolder& store) {
  return FillFileList(dialog.virus_bases, store.GetList("VirusBase"));
}

GtkTreeModel* ExectionPathList_SetDefault(ConfHolder& store) {
  return FillFileList(dialog.file_types, store.GetList("FilesTypes"));
}

// Page -1 fills 0 through 4. For example, page 3 fills only the archive limits. A page number
// outside 0 to 4 reaches the default case and changes nothing.
void Advanced_SetDefault(ConfHolder& store, int page) {
  if (dialog.glade.xml == nullptr) return;
  const int first = page == -1 ? 0 : page;
  const int last = page == -1 ? 4 : page;
  for (int at = first; at <= last; ++at) {
    switch (at) {
      case 0:
        widgets.SetEntry("engine_path_entry", store.GetValueS("EnginePath"));
        widgets.SetEntry("update_path_entry", store.GetValueS("UpdatePath"));
        widgets.SetEntry("temp_path_entry", store.GetValueS("TempPath"));
        VirusPathList_SetDefault(store);
        break;
      case 1: {
        const std::string scan_files = store.GetValueS("ScanFiles");
        if (scan_files == "All") widgets.SetActive("all_sm_radiobutton", true);
        if (scan_files == "ByType") widgets.SetActive("by_type_sm_radiobutton", true);
        if (scan_files == "ByFormat") widgets.SetActive("by_format_sm_radiobutton", true);
        widgets.SetActive("follow_links_checkbutton", store.GetBool("FollowLinks"));
        widgets.SetActive("check_archives_checkbutton", store.GetBool("CheckArchives"));
        widgets.SetActive("check_email_files_checkbutton", store.GetBool("CheckEMailFiles"));
        widgets.SetSpin("resident_engine_spinbutton", store.GetInt("ResidentEngineIdle"));
        ExectionPathList_SetDefault(store);
        break;
      }
      case 2: {
        widgets.SetEntry("updater_log_file_entry", store.GetValueS("UD_LogFileName"));
        // Overwritten below in both branches; the syslog branch shows the default name instead.
        widgets.SetEntry("file_name_entry", store.GetValueS("LogFileName"));
        SelectIn("facility_optionmenu", SyslogFacilities, store.GetValueS("SyslogFacility"));
        SelectIn("priority_optionmenu", SyslogPriorities, store.GetValueS("SyslogPriority"));
        widgets.SetActive("limit_log_checkbutton", store.GetBool("LimitLog"));
        widgets.SetSpin("max_log_spinbutton", store.GetInt("MaxLogSize"));
        SelectIn("updater_log_level_optionmenu", UpdaterLogLevels, store.GetValueS("UD_LogLevel"));
        // While syslog is chosen the entry shows the default file name. Switching to the file
        // option then stores that name, because on_file_name_radiobutton_toggled reads the entry.
        if (store.GetValueS("LogFileName") == "syslog") {
          widgets.SetActive("sys_log_radiobutton", true);
          widgets.SetEntry("file_name_entry", dialog.default_log_file_name);
          store.SetValueS("LogFileName", "syslog");
          widgets.SetSensitive("log_file_name_panel", false);
        } else {
          const std::string file = store.GetValueS("LogFileName");
          widgets.SetActive("file_name_radiobutton", true);
          widgets.SetSensitive("sys_log_panel", false);
          widgets.SetEntry("file_name_entry", file);
        }
        // Taken from the widgets after they were set, not from the store, so the panels match what
        // is shown.
        widgets.SetSensitive("hbox_limit_log_control", widgets.IsActive("limit_log_checkbutton"));
        const bool by_type = widgets.IsActive("by_type_sm_radiobutton");
        widgets.SetSensitive("ExectionsList", by_type);
        widgets.SetSensitive("ExectionsButtons", by_type);
        break;
      }
      case 3:
        widgets.SetActive("enable_delete_archive_checkbutton", store.GetBool("EnableDeleteArchiveAction"));
        widgets.SetSpin("max_compression_ratio_spinbutton", store.GetInt("MaxCompressionRatio"));
        widgets.SetSpin("max_archive_level_spinbutton", store.GetInt("MaxArchiveLevel"));
        widgets.SetSpin("compression_check_threshold_spinbutton", store.GetInt("CompressionCheckThreshold"));
        widgets.SetSpin("max_file_size_extract_spinbutton", store.GetInt("MaxFileSizeToExtract"));
        break;
      case 4: {
        const std::int32_t priority = store.GetInt("ScanPriority");
        if (priority == 10) widgets.SetActive("high_scan_priority_radio_button", true);
        if (priority == 0) widgets.SetActive("normal_scan_priority_radiobutton", true);
        if (priority == -10) widgets.SetActive("low_scan_priority_radiobutton", true);
        // Any other value (the Fast preset's -5, for one) shows none of the three.
        if (priority != 10 && priority != 0 && priority != -10) widgets.SetActive("other_scan_priority_radiobutton", true);
        widgets.SetSpin("updater_timeout_spinbutton", store.GetInt("UD_Timeout"));
        widgets.SetActive("heuristic_analysis", store.GetBool("HeuristicAnalysis"));
        widgets.SetActive("confine_scanner_checkbutton", store.GetBool("ConfineScanner", true));
        break;
      }
      default:
        break;
    }
  }
}

extern "C" int on_all_sm_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  ScanFilesChosen(button, "All");
  return 0;
}
extern "C" int on_by_type_sm_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  ScanFilesChosen(button, "ByType");
  return 0;
}
extern "C" int on_by_format_sm_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  ScanFilesChosen(button, "ByFormat");
  return 0;
}

extern "C" int on_follow_links_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "FollowLinks");
  return 0;
}
extern "C" int on_check_archives_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "CheckArchives");
  return 0;
}
extern "C" int on_check_email_files_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "CheckEMailFiles");
  return 0;
}
extern "C" int on_enable_delete_archive_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "EnableDeleteArchiveAction");
  return 0;
}
extern "C" int on_limit_log_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "LimitLog");
  return 0;
}
// Only greys the size controls; on_limit_log_checkbutton_toggled stores the value.
extern "C" int limit_log_checkbutton_toggled_cb(GtkToggleButton* button, gpointer) {
  widgets.SetSensitive("hbox_limit_log_control", gtk_toggle_button_get_active(button));
  return 0;
}
extern "C" int on_heuristic_analysis_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "HeuristicAnalysis");
  return 0;
}
extern "C" int on_confine_scanner_checkbutton_toggled(GtkToggleButton* button, gpointer) {
  StoreToggle(button, "ConfineScanner");
  return 0;
}

extern "C" int on_facility_optionmenu_changed(GtkComboBox* box, gpointer) {
  StoreChoice(box, SyslogFacilities, "SyslogFacility");
  return 0;
}
extern "C" int on_priority_optionmenu_changed(GtkComboBox* box, gpointer) {
  StoreChoice(box, SyslogPriorities, "SyslogPriority");
  return 0;
}
extern "C" int on_updater_log_level_optionmenu_changed(GtkComboBox* box, gpointer) {
  StoreChoice(box, UpdaterLogLevels, "UD_LogLevel");
  return 0;
}

// "syslog" is the marker that Advanced_SetDefault tests on page 2.
extern "C" int on_sys_log_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  if (!Chosen(button)) return 0;
  getAdvancedConf().SetValueS("LogFileName", "syslog");
  widgets.SetSensitive("sys_log_panel", true);
  widgets.SetSensitive("log_file_name_panel", false);
  return 0;
}

// Stores the entry's text as it is at the moment of choosing.
extern "C" int on_file_name_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  if (!Chosen(button)) return 0;
  if (GtkWidget* entry = widgets.Widget("file_name_entry"))
    getAdvancedConf().SetValueS("LogFileName", gtk_entry_get_text(GTK_ENTRY(entry)));
  widgets.SetSensitive("sys_log_panel", false);
  widgets.SetSensitive("log_file_name_panel", true);
  return 0;
}

extern "C" int on_max_log_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "MaxLogSize");
  return 0;
}
extern "C" int on_max_archive_level_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "MaxArchiveLevel");
  return 0;
}
extern "C" int on_max_file_size_extract_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "MaxFileSizeToExtract");
  return 0;
}
extern "C" int on_max_compression_ratio_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "MaxCompressionRatio");
  return 0;
}
extern "C" int on_compression_check_threshold_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "CompressionCheckThreshold");
  return 0;
}
extern "C" int on_resident_engine_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "ResidentEngineIdle");
  return 0;
}
extern "C" int on_updater_timeout_spinbutton_value_changed(GtkSpinButton* spin, gpointer) {
  StoreSpin(spin, "UD_Timeout");
  return 0;
}

extern "C" int on_high_scan_priority_radio_button_toggled(GtkToggleButton* button, gpointer) {
  PriorityChosen(button, 10);
  return 0;
}
extern "C" int on_normal_scan_priority_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  PriorityChosen(button, 0);
  return 0;
}
extern "C" int on_low_scan_priority_radiobutton_toggled(GtkToggleButton* button, gpointer) {
  PriorityChosen(button, -10);
  return 0;
}

// The row and the variable are both appended, so list and store stay in step. A cancelled choice
// (null) adds nothing.
extern "C" int on_AddVirusBaseButton_clicked(GtkWidget*, gpointer) {
  const char* name = OpenFile(getMainConf().GetValueS("GUI_MyIniFileName"), _("Add a virus base"));
  if (name == nullptr || dialog.virus_bases == nullptr) return 0;
  InsertRow(dialog.virus_bases, 1, name, -1);
  getAdvancedConf().AddStringToVector("VirusBase", name);
  return 0;
}

// Gets the tree view as its only argument, which DeleteFromList checks before use.
extern "C" int on_DeleteVirusBaseButton_clicked(GtkWidget* view) {
  DeleteFromList(dialog.virus_bases, view, "VirusBase");
  return 0;
}

extern "C" int on_add_ft_button_clicked(GtkWidget*, gpointer) {
  const char* text = TextDialog();
  if (text == nullptr || dialog.file_types == nullptr) return 0;
  InsertRow(dialog.file_types, 1, text, -1);
  getAdvancedConf().AddStringToVector("FilesTypes", text);
  return 0;
}

extern "C" int on_delete_ft_button_clicked(GtkWidget* view) {
  DeleteFromList(dialog.file_types, view, "FilesTypes");
  return 0;
}

// Only the current notebook page is reset. The defaults go into the widgets only, not into the
// working copy directly: the copy takes them through the widgets' own change handlers.
extern "C" int on_SetDefaultAdvanced_clicked(GtkWidget*, gpointer) {
  if (dialog.notebook == nullptr) return 0;
  ConfHolder defaults;
  Advanced_SetDefault(defaults, gtk_notebook_get_current_page(GTK_NOTEBOOK(dialog.notebook)));
  return 0;
}

// A pending SaveSetting is cleared before saving, so each request is saved once.
extern "C" int on_ApplyAdvancedSettingsButton_clicked(GtkWidget*, gpointer) {
  if (dialog.shares_options_copy) return on_ApplySettingsButton_clicked(nullptr, nullptr);
  ApplyOwnCopy();
  if (SaveSetting) {
    const std::string file = *SaveSetting;
    ClearSaveSetting();
    SaveMainSettingsAs(file);
  }
  return 0;
}

// Like the Apply button, but without saving to a file.
extern "C" int on_ApplyAdvanced_SetDefaulttingsButton_clicked(GtkWidget*, gpointer) {
  if (dialog.shares_options_copy) return on_ApplySettingsButton_clicked(nullptr, nullptr);
  ApplyOwnCopy();
  return 0;
}
