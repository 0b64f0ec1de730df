/*
 * Sets the locale from the environment and binds the message catalogue; call before fetching any
 * translated text.
 */
#include "Locale.h"

#include <glib/gi18n.h>

#include <clocale>

#include "SystemPaths.h"

void GetTextInit() {
  setlocale(LC_ALL, "");
  bindtextdomain(kx::TextDomain, kx::LocaleDir);
  bind_textdomain_codeset(kx::TextDomain, "UTF-8");
  textdomain(kx::TextDomain);
}
