/*
 * Saves and loads settings files for the main window and the Options dialog. Saving writes the
 * main store with CreateIniFile to the file named by GUI_MyIniFileName and reports a failure
 * through errno; loading checks the file with CheckSettingsFile first, then reads every variable
 * into either the main store or the working copy OptionsConf. The Options dialog's Save only
 * records SaveSetting, which its Apply writes later.
 */
#include "SettingsCommands.h"

#include <glib/gi18n.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ConfHolder.h"
#include "GuiHelpers.h"
#include "Messages.h"
#include "OptionsDialog.h"
#include "SettingsFileCheck.h"

namespace {

// Display form of a file name, copied into a std::string so the toolkit's buffer is freed here.
std::string Shown(const std::string& file) {
  gchar* shown = g_filename_display_name(file.c_str());
  std::string text = shown;
  g_free(shown);
  return text;
}

void TellNotSaved(const std::string& file, int error) {
  gchar* text = g_strdup_printf(_("The settings could not be saved to %s: %s."), Shown(file).c_str(),
                                std::strerror(error != 0 ? error : EIO));
  ShowMessage(GTK_MESSAGE_ERROR, text);
  g_free(text);
}

// Whether `file` may be loaded; the user is told why not.
bool Loadable(const std::string& file) {
  int error = 0;
  const SettingsFileCheck check = CheckSettingsFile(file, &error);
  if (check == SettingsFileCheck::Ok) return true;
  const std::string why =
      check == SettingsFileCheck::CannotRead ? std::strerror(error) : _("it is not a settings file of this program");
  gchar* text = g_strdup_printf(_("The settings could not be loaded from %s: %s.\nNo setting was changed."),
                                Shown(file).c_str(), why.c_str());
  ShowMessage(GTK_MESSAGE_ERROR, text);
  g_free(text);
  return false;
}

// Loads every variable of `store` from `file`, which becomes its settings file: the
// name the file holds for itself (the file it was saved from) does not take over,
// or a later Save would write elsewhere than the file the user loaded.
void LoadInto(ConfHolder& store, const std::string& file) {
  store.SetValueS("GUI_MyIniFileName", file);
  store.SetAllVariablesFromIniFile(file.c_str());
  store.SetValueS("GUI_MyIniFileName", file);
}

}  // namespace

bool SaveMainSettingsAs(const std::string& file) {
  ConfHolder& store = getMainConf();
  // The previous name is kept so that a failed write can restore it; errno is cleared so a failure
  // that sets none reads as 0.
  const std::string previous = store.GetValueS("GUI_MyIniFileName");
  store.SetValueS("GUI_MyIniFileName", file);
  errno = 0;
  if (store.CreateIniFile(file, ConfHolder::AllParts)) return true;
  const int error = errno;
  store.SetValueS("GUI_MyIniFileName", previous);
  TellNotSaved(file, error);
  return false;
}

extern "C" int on_SaveSettings_clicked(GtkWidget* widget, gpointer) {
  ConfHolder& store = getMainConf();
  const std::string file = store.GetValueS("GUI_MyIniFileName");
  errno = 0;
  if (store.CreateIniFile(file, ConfHolder::AllParts)) return 0;
  const int error = errno;
  std::fprintf(stderr, "Can not write %s: the settings were not saved\n", file.c_str());
  // A null widget means a call with no button; such a failure goes only to standard error.
  if (widget != nullptr) TellNotSaved(file, error);
  return 0;
}

bool SaveSettingsBeforeQuitting(bool tell_user) {
  ConfHolder& store = getMainConf();
  const std::string file = store.GetValueS("GUI_MyIniFileName");
  errno = 0;
  if (store.CreateIniFile(file, ConfHolder::AllParts)) return true;
  const int error = errno;
  std::fprintf(stderr, "Can not write %s: the settings were not saved\n", file.c_str());
  // Without tell_user the standard error line is all that is written.
  if (!tell_user) return false;
  // The program ends once this returns: the message waits for its answer.
  gchar* text = g_strdup_printf(_("The settings could not be saved to %s: %s.\n"
                                  "The changes since they were last saved are lost when the program ends."),
                                Shown(file).c_str(), std::strerror(error != 0 ? error : EIO));
  GtkWidget* message = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  g_free(text);
  gtk_window_set_title(GTK_WINDOW(message), "Korvex");
  // gtk_dialog_run blocks in its own loop until the user answers.
  gtk_dialog_run(GTK_DIALOG(message));
  gtk_widget_destroy(message);
  return false;
}

extern "C" int on_SaveSettings2_clicked(GtkWidget*, gpointer) {
  // The chooser starts from the current settings file; a null answer saves nothing.
  const char* file = SaveFile(getMainConf().GetValueS("GUI_MyIniFileName"), _("Save the settings as"));
  if (file != nullptr) SaveMainSettingsAs(file);
  return 0;
}

extern "C" int on_LoadSettings_clicked(GtkWidget*, gpointer) {
  const char* chosen = OpenFile(getMainConf().GetValueS("GUI_MyIniFileName"), _("Load settings"));
  if (chosen == nullptr) return 0;
  const std::string file = chosen;
  if (!Loadable(file)) return 0;
  LoadInto(getMainConf(), file);
  // The working copy is replaced whole by the loaded store; the Options dialog's widgets are not
  // refilled here.
  OptionsConf = getMainConf();
  return 0;
}

extern "C" int on_SaveSettings1_clicked(GtkWidget*, gpointer) {
  const char* file = SaveFile(OptionsConf.GetValueS("GUI_MyIniFileName"), _("Save the settings as"));
  // Only the name is kept for Apply to write; cancelling the chooser drops any earlier pending
  // name.
  if (file != nullptr)
    SaveSetting = file;
  else
    ClearSaveSetting();
  return 0;
}

extern "C" int on_LoadSettings1_clicked(GtkWidget*, gpointer) {
  const char* chosen = OpenFile(OptionsConf.GetValueS("GUI_MyIniFileName"), _("Load settings"));
  if (chosen == nullptr) return 0;
  const std::string file = chosen;
  // The load reaches only the working copy, and the main store changes at Apply; a failed check
  // leaves the copy as it was.
  if (Loadable(file)) LoadInto(OptionsConf, file);
  return 0;
}
