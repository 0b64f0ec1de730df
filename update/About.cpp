/*
 * Builds the Help > About dialog. AboutDetails puts the engine line above the signature state,
 * read from the main settings at the current time. on_AboutItem_activate shows that text in a
 * modal dialog and destroys the dialog once it returns.
 */
#include "About.h"

#include <glib/gi18n.h>

#include <ctime>

#include "ConfHolder.h"
#include "GuiHelpers.h"
#include "SignatureState.h"

namespace {

// Fills the single %s of a translated format through g_strdup_printf and returns an owned
// std::string, freeing the glib buffer.
std::string Format(const char* format, const char* argument) {
  gchar* text = g_strdup_printf(format, argument);
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

std::string AboutDetails() {
  std::string details = Format(_("Scanning engine: libclamav %s"), KX_ENGINE_VERSION);
  details += "\n\n";
  details += SignatureStateText(ReadSignatureState(getMainConf()), std::time(nullptr));
  return details;
}

extern "C" int on_AboutItem_activate(GtkWidget* item, gpointer) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, _("Korvex Scanner"));
  gtk_about_dialog_set_version(about, KX_VERSION);
  // The comments must be UTF-8. A base file name with other bytes can reach the text through the
  // unreadable list, so invalid bytes are replaced; the copy is freed once the setter has taken
  // it.
  gchar* details = g_utf8_make_valid(AboutDetails().c_str(), -1);
  gtk_about_dialog_set_comments(about, details);
  g_free(details);
  KeepOver(dialog, item);
  // The main window's own picture.
  GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  // Without an owner window, or with an owner that has no icon, the dialog keeps its default logo.
  GdkPixbuf* logo = owner != nullptr ? gtk_window_get_icon(owner) : nullptr;
  if (logo != nullptr) gtk_about_dialog_set_logo(about, logo);
  // gtk_dialog_run blocks in a nested main loop until the dialog closes, so each activation builds
  // and destroys its own dialog.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
