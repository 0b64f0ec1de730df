// What the settings dialogs hand back: the variables the user changed in a working
// copy since it was taken (or last applied), and the question asked when a dialog
// with unapplied changes is closed. Two dialogs open at once each write only their
// own changes, so neither undoes the other.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ConfHolder.h"

// The variables whose values differ between `taken` (the copy as it was taken) and
// `edited`. The values that the scanner and the updater report (versions, record
// count, last update) are no edits and never count.
std::vector<std::string> ChangedVariables(const ConfHolder& taken, const ConfHolder& edited);
// Copies the named variables from `from` into `to`.
void CopyVariables(const std::vector<std::string>& names, const ConfHolder& from, ConfHolder& to);

// The user's answer when a dialog with unapplied changes is closed.
enum class CloseAnswer { Apply, Discard, Stay };
// Asks over `dialog` (modal) whether to apply the changes before closing.
CloseAnswer AskBeforeClosing(GtkWidget* dialog);
