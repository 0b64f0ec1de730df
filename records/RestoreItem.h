// Giving a quarantined file back, as both the Quarantine and the History window do
// it, with the user told what happened.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "QuarantineStore.h"

namespace kx::records {

// What the user reads after restoring an item (to `to`, or to its place when
// empty); empty when it was restored.
std::string RestoreMessage(quarantine::RestoreResult result, int error, const std::string& place);

// Restores item `id` to its original place (`to` empty) or to `to`; true when it
// was restored. Otherwise the user is told why, and, when something is at its
// place, how to restore it under another name.
bool RestoreItem(quarantine::Store& store, std::int64_t id, const std::string& to = std::string());
// Asks for a new name with the save chooser, starting in the item's folder, and
// restores the item there.
bool RestoreItemAs(quarantine::Store& store, std::int64_t id);

}  // namespace kx::records
