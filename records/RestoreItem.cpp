/*
 * Restores a quarantined item through the store and turns the store's result into a message for
 * the user; RestoreItemAs asks for a name and then goes through RestoreItem.
 */
#include "RestoreItem.h"

#include <glib/gi18n.h>

#include <cstring>

#include "FileNames.h"
#include "GuiHelpers.h"
#include "Messages.h"

namespace kx::records {

namespace {

// Always passes both strings; a format with a single %s leaves the second unused.
std::string Printf(const char* format, const std::string& one, const std::string& two = std::string()) {
  gchar* text = g_strdup_printf(format, one.c_str(), two.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

std::string RestoreMessage(quarantine::RestoreResult result, int error, const std::string& place) {
  const std::string shown = DisplayName(place);
  switch (result) {
    case quarantine::RestoreResult::Restored: return std::string();
    case quarantine::RestoreResult::Exists:
      return Printf(_("Not restored: there is something at %s already, and it stays. Restore the file under "
                      "another name with \"Restore as…\"."),
                    shown);
    case quarantine::RestoreResult::Damaged:
      return Printf(_("Not restored: the quarantined copy of %s is damaged (its content changed since it was "
                      "quarantined)."),
                    shown);
    case quarantine::RestoreResult::NoSuchItem:
      return _("Not restored: the file is no longer in the quarantine.");
    case quarantine::RestoreResult::Failed: break;
  }
  // Failed, and any result no case returns for, ends here with the system's text for `error`.
  return Printf(_("%s could not be restored: %s"), shown, std::strerror(error));
}

bool RestoreItem(quarantine::Store& store, std::int64_t id, const std::string& to) {
  // The item is looked up before the restore, while it may still be in the store, so the message
  // can name its original place; an unknown id with an empty `to` names no place.
  const std::optional<quarantine::Item> item = store.Find(id);
  const std::string place = !to.empty() ? to : item ? item->original_path : std::string();
  int error = 0;
  const quarantine::RestoreResult result = store.Restore(id, to, &error);
  const std::string message = RestoreMessage(result, error, place);
  if (message.empty()) return true;
  // Something already at the place is a warning; every other failure is an error.
  ShowMessage(result == quarantine::RestoreResult::Exists ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR, message);
  return false;
}

bool RestoreItemAs(quarantine::Store& store, std::int64_t id) {
  const std::optional<quarantine::Item> item = store.Find(id);
  // An id no longer in the store goes through RestoreItem, which tells the user it is gone.
  if (!item) return RestoreItem(store, id);
  const char* chosen = SaveFile(DirName(item->original_path) + "/", _("Restore the file as"));
  // A cancelled chooser returns false with no message.
  if (chosen == nullptr) return false;
  return RestoreItem(store, id, chosen);
}

}  // namespace kx::records
