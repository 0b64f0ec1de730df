// The Advanced dialog: the scanner's detailed settings, edited on a working copy of
// the main store that Apply hands back whole.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ConfHolder.h"
#include "KxGladeInit.h"

// The dialog's working copy. Opened from the Options dialog, it is the Options
// dialog's copy (OptionsConf): the two edit one copy, and either Apply hands it
// back. Opened from the menu, it is a copy of its own, seeded from the main store at
// each opening.
ConfHolder& getAdvancedConf();

// The option menus' tables, in the order of their items.
extern const char* const SyslogFacilities[12];
extern const char* const SyslogPriorities[4];
extern const char* const UpdaterLogLevels[6];

void AdvancedInit(KxGladeInit& dialog);
GtkTreeView* InitVirusBaseList(const GladeXML* xml);
GtkTreeView* InitExectionList(const GladeXML* xml);
GtkTreeModel* VirusPathList_SetDefault(ConfHolder& store);
GtkTreeModel* ExectionPathList_SetDefault(ConfHolder& store);
// Fills the widgets from `store`: page -1 every page, 0 to 4 that page only.
void Advanced_SetDefault(ConfHolder& store, int page);
// The open dialog's description; null when no dialog is open.
GladeXML* AdvancedDialogXml();
// Whether the open dialog edits the Options dialog's copy.
bool AdvancedSharesOptionsCopy();
// Another dialog applied the named variables: an open dialog with a copy of its
// own takes them, as applied already, and shows them.
void AdvancedTakeChanges(const std::vector<std::string>& names, const ConfHolder& from);
// The Options dialog closes: an Advanced dialog that edits its copy closes too.
void CloseAdvancedSharingOptionsCopy();

extern "C" {
int on_AdvancedOpt_activate(GtkWidget* widget, gpointer data);
int on_all_sm_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_by_type_sm_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_by_format_sm_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_follow_links_checkbutton_toggled(GtkToggleButton* button, gpointer data);
int on_check_archives_checkbutton_toggled(GtkToggleButton* button, gpointer data);
int on_check_email_files_checkbutton_toggled(GtkToggleButton* button, gpointer data);
int on_enable_delete_archive_checkbutton_toggled(GtkToggleButton* button, gpointer data);
int on_limit_log_checkbutton_toggled(GtkToggleButton* button, gpointer data);
int limit_log_checkbutton_toggled_cb(GtkToggleButton* button, gpointer data);
int on_heuristic_analysis_toggled(GtkToggleButton* button, gpointer data);
int on_facility_optionmenu_changed(GtkComboBox* box, gpointer data);
int on_priority_optionmenu_changed(GtkComboBox* box, gpointer data);
int on_updater_log_level_optionmenu_changed(GtkComboBox* box, gpointer data);
int on_sys_log_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_file_name_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_max_log_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_max_archive_level_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_resident_engine_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_max_file_size_extract_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_max_compression_ratio_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_compression_check_threshold_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_updater_timeout_spinbutton_value_changed(GtkSpinButton* spin, gpointer data);
int on_high_scan_priority_radio_button_toggled(GtkToggleButton* button, gpointer data);
int on_normal_scan_priority_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_low_scan_priority_radiobutton_toggled(GtkToggleButton* button, gpointer data);
int on_AddVirusBaseButton_clicked(GtkWidget* button, gpointer data);
int on_DeleteVirusBaseButton_clicked(GtkWidget* view);
int on_add_ft_button_clicked(GtkWidget* button, gpointer data);
int on_delete_ft_button_clicked(GtkWidget* view);
int on_SetDefaultAdvanced_clicked(GtkWidget* button, gpointer data);
int on_ApplyAdvancedSettingsButton_clicked(GtkWidget* button, gpointer data);
int on_ApplyAdvanced_SetDefaulttingsButton_clicked(GtkWidget* button, gpointer data);
// Close: asks first when changes of its own copy are not applied.
int on_CloseAdvancedButton_clicked(GtkWidget* button, gpointer data);
}
