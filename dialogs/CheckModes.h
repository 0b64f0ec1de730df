// Check modes: the Fast, Full and Advanced presets of the scan settings, chosen in
// the main window's Settings menu and on the checking page of the Options dialog.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <string>

#include "ConfHolder.h"

enum Mode { Fast = 0, Full = 1, Advanced = 2 };

// Writes the preset of `mode` into `store` (Advanced writes nothing), unless the
// last mode applied to any store was the same; then records `mode` as the last.
void SetMode(ConfHolder& store, Mode mode);
// The last applied mode, -1 before the first.
int LastAppliedMode();
// Forgets the last applied mode, as at program start.
void ResetLastAppliedMode();

// The description of a mode, as Pango markup, in the user's language; the English
// text when the language has no catalogue of ours.
std::string ModeDescription(Mode mode);
// The description in English: what the "en" catalogue holds, and what shows when no
// catalogue of ours speaks the user's language.
const char* EnglishModeDescription(Mode mode);

// Looks up the Settings menu's mode items and its Advanced options item.
void InitMenu(const GladeXML* xml);
// Fills the checking page of the Options dialog from OptionsConf.
void Checking_SetDefault(const GladeXML* xml);

extern "C" {
int on_FastModeItem_activate(GtkMenuItem* item, gpointer data);
int on_FullModeItem_activate(GtkMenuItem* item, gpointer data);
int on_AdvancedModeItem_activate(GtkMenuItem* item, gpointer data);
int on_SettingsItem_activate(GtkMenuItem* item, gpointer data);
int on_FastCheckMode_toggled(GtkToggleButton* button, gpointer data);
int on_FullCheckMode_toggled(GtkToggleButton* button, gpointer data);
int on_AdvancedCheckMode_toggled(GtkToggleButton* button, gpointer data);
}
