/*
 * Each choice of check mode records its name in GUI_CheckMode and applies that mode's preset. A
 * choice in the Settings menu goes straight into the main store; a choice on the Options dialog's
 * page goes into OptionsConf and updates that page's description and Advanced options button.
 * Radio groups signal both the button that wins and the one that loses, so every handler first
 * asks Chosen. SetMode skips a mode equal to the last one applied, and that record is shared by
 * both stores.
 */
#include "CheckModes.h"

#include <glib/gi18n.h>

#include <cstring>

#include "DialogWidgets.h"
#include "OptionsDialog.h"

namespace {

// The check modes' menu items and the Options dialog's page of them.
struct CheckModesState {
  // The last mode SetMode applied, whatever the store: one value for the process.
  int last_applied = -1;
  // Null until InitMenu looks the items up; every helper below tests for null.
  GtkWidget* fast_item = nullptr;
  GtkWidget* full_item = nullptr;
  GtkWidget* advanced_item = nullptr;
  GtkWidget* advanced_options_item = nullptr;
  // Set by Checking_SetDefault each time the Options page is filled.
  GtkWidget* info_label = nullptr;
  GtkWidget* advanced_options_button = nullptr;
};
CheckModesState modes;


// Indexed by Mode. These strings are what GUI_CheckMode holds and what Checking_SetDefault
// compares against.
const char* const kModeNames[] = {"Fast", "Full", "Advanced"};
// N_ only marks the ids for the catalogue; ModeDescription translates them.
const char* const kDescriptionIds[] = {N_("_FastMarkupText_"), N_("_FullMarkupText_"), N_("_AdvancedMarkupText_")};

// Kept in step with po/en.po by a test.
const char* const kEnglishDescriptions[] = {
    "<b>Fast check</b>\n"
    "Checks files by their format and skips plain data, at a lower priority, without "
    "the heuristics and without following links. Archives are opened only when mail "
    "files are.",
    "<b>Full check</b>\n"
    "Checks every file, opens archives and mail files, uses the heuristics and follows "
    "links. Thorough, and slower.",
    "<b>Advanced check</b>\n"
    "Keeps the scan settings as you set them one by one in the <i>Advanced options</i> "
    "dialog.",
};

void SetSensitive(GtkWidget* widget, bool sensitive) {
  if (widget != nullptr) gtk_widget_set_sensitive(widget, sensitive);
}

// The main store takes the mode at once, with no Apply step.
void ChooseFromMenu(Mode mode) {
  ConfHolder& store = getMainConf();
  store.SetValueS("GUI_CheckMode", kModeNames[mode]);
  SetSensitive(modes.advanced_options_item, mode == Advanced);
  SetMode(store, mode);
}

void ChooseInDialog(Mode mode) {
  OptionsConf.SetValueS("GUI_CheckMode", kModeNames[mode]);
  if (modes.info_label != nullptr) gtk_label_set_markup(GTK_LABEL(modes.info_label), ModeDescription(mode).c_str());
  SetSensitive(modes.advanced_options_button, mode == Advanced);
  SetMode(OptionsConf, mode);
}

void SetActive(GtkWidget* item) {
  if (item != nullptr) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
}

// A radio group signals the item that loses the choice too. Its preset is not
// applied on the way: going from Full to Advanced would otherwise overwrite the
// settings the user keeps for Advanced with the Full preset.
bool Chosen(GtkMenuItem* item) {
  // Items that are not check items count as chosen.
  return item == nullptr || !GTK_IS_CHECK_MENU_ITEM(item) || gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

}  // namespace

const char* EnglishModeDescription(Mode mode) { return kEnglishDescriptions[mode]; }

std::string ModeDescription(Mode mode) {
  // Without a catalogue of ours for the user's language gettext hands back the id,
  // which must never reach the screen.
  const char* text = _(kDescriptionIds[mode]);
  // The strings are compared by content. Example: in a language with no catalogue of ours, `text`
  // equals the id and the English text is returned.
  return std::strcmp(text, kDescriptionIds[mode]) == 0 ? kEnglishDescriptions[mode] : text;
}

int LastAppliedMode() { return modes.last_applied; }
void ResetLastAppliedMode() { modes.last_applied = -1; }

void SetMode(ConfHolder& store, Mode mode) {
  // Example: once Fast is chosen in the menu, choosing Fast in the Options dialog writes no preset
  // into OptionsConf.
  if (mode == modes.last_applied) return;
  if (mode == Fast || mode == Full) {
    const bool full = mode == Full;
    store.SetBool("HeuristicAnalysis", full);
    store.SetInt("ScanPriority", full ? 0 : -5);
    store.SetComment("FilesTypes", full);
    store.SetValueS("ScanFiles", full ? "All" : "ByFormat");
    // Fast does not fix CheckArchives: it copies the store's current CheckEMailFiles, so archives
    // are opened only when mail files are.
    store.SetBool("CheckArchives", full ? true : store.GetBool("CheckEMailFiles"));
    store.SetBool("FollowLinks", full);
  }
  // Advanced is recorded too, though it writes nothing, so a later Fast or Full applies again.
  modes.last_applied = mode;
}

void InitMenu(const GladeXML* xml) {
  GladeXML* glade = const_cast<GladeXML*>(xml);
  modes.fast_item = glade_xml_get_widget(glade, "FastModeItem");
  modes.full_item = glade_xml_get_widget(glade, "FullModeItem");
  modes.advanced_item = glade_xml_get_widget(glade, "AdvancedModeItem");
  modes.advanced_options_item = glade_xml_get_widget(glade, "AdvancedOpt");
}

void Checking_SetDefault(const GladeXML* xml) {
  GladeXML* glade = const_cast<GladeXML*>(xml);
  const std::string mode = OptionsConf.GetValueS("GUI_CheckMode");
  modes.info_label = glade_xml_get_widget(glade, "InfoLabel");
  modes.advanced_options_button = glade_xml_get_widget(glade, "AdvancedOptionsButton");
  ClearSaveSetting();
  const char* const buttons[] = {"FastCheckMode", "FullCheckMode", "AdvancedCheckMode"};
  // Only the button whose mode name matches is set; an unknown stored name sets none.
  for (int i = 0; i < 3; ++i) {
    GtkWidget* button = glade_xml_get_widget(glade, buttons[i]);
    if (button != nullptr && mode == kModeNames[i]) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  }
  GtkWidget* advanced = glade_xml_get_widget(glade, "AdvancedCheckMode");
  SetSensitive(modes.advanced_options_button,
               advanced != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(advanced)));
  // A page whose button was active already got no "toggled": the text must show.
  for (int i = 0; i < 3; ++i) {
    GtkWidget* button = glade_xml_get_widget(glade, buttons[i]);
    if (button != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) && modes.info_label != nullptr)
      gtk_label_set_markup(GTK_LABEL(modes.info_label), ModeDescription(static_cast<Mode>(i)).c_str());
  }
}

extern "C" int on_FastModeItem_activate(GtkMenuItem* item, gpointer) {
  if (Chosen(item)) ChooseFromMenu(Fast);
  return 0;
}

extern "C" int on_FullModeItem_activate(GtkMenuItem* item, gpointer) {
  if (Chosen(item)) ChooseFromMenu(Full);
  return 0;
}

extern "C" int on_AdvancedModeItem_activate(GtkMenuItem* item, gpointer) {
  if (Chosen(item)) ChooseFromMenu(Advanced);
  return 0;
}

extern "C" int on_SettingsItem_activate(GtkMenuItem*, gpointer) {
  const std::string mode = getMainConf().GetValueS("GUI_CheckMode");
  // The second letter tells the three names apart: "Fast" gives 'a', "Full" 'u', "Advanced" 'd'. A
  // name shorter than two letters gives '\0' and selects no item.
  const char second = mode.size() > 1 ? mode[1] : '\0';
  if (second == 'a') SetActive(modes.fast_item);
  if (second == 'u') SetActive(modes.full_item);
  if (second == 'd') SetActive(modes.advanced_item);
  SetSensitive(modes.advanced_options_item,
               modes.advanced_item != nullptr && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(modes.advanced_item)));
  return 0;
}

extern "C" int on_FastCheckMode_toggled(GtkToggleButton* button, gpointer) {
  if (Chosen(button)) ChooseInDialog(Fast);
  return 0;
}

extern "C" int on_FullCheckMode_toggled(GtkToggleButton* button, gpointer) {
  if (Chosen(button)) ChooseInDialog(Full);
  return 0;
}

extern "C" int on_AdvancedCheckMode_toggled(GtkToggleButton* button, gpointer) {
  if (Chosen(button)) ChooseInDialog(Advanced);
  return 0;
}
