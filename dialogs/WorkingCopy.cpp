/*
 * Compares two ConfHolder copies variable by variable, using the comparison that fits each
 * variable's type, and copies named variables from one copy to another. AskBeforeClosing runs a
 * modal three-button question and maps the response to a CloseAnswer.
 */
#include "WorkingCopy.h"

#include <glib/gi18n.h>

namespace {

bool Reported(const std::string& name) {
  // These are values the scanner and the updater report; they are skipped so that refreshing them
  // never counts as an edit.
  return name == "EngineVersion" || name == "ShellVersion" || name == "LastUpdate" || name == "TotalVirusRecord";
}

bool SameValue(const ConfHolder& a, const ConfHolder& b, const std::string& name, ConfHolder::VarType type) {
  switch (type) {
    case ConfHolder::Int:
      return a.GetInt(name) == b.GetInt(name);
    case ConfHolder::Bool:
      return a.GetBool(name) == b.GetBool(name);
    case ConfHolder::QuotedString:
    case ConfHolder::Word:
      return a.GetValueS(name) == b.GetValueS(name);
    // Every type not named above is compared as a list.
    default:
      return a.GetList(name) == b.GetList(name);
  }
}

}  // namespace

std::vector<std::string> ChangedVariables(const ConfHolder& taken, const ConfHolder& edited) {
  std::vector<std::string> changed;
  // Only names in `edited` are visited, so a variable found only in `taken` is never reported.
  for (const auto& [name, variable] : edited.Variables())
    if (!Reported(name) && !SameValue(taken, edited, name, variable.type)) changed.push_back(name);
  return changed;
}

void CopyVariables(const std::vector<std::string>& names, const ConfHolder& from, ConfHolder& to) {
  for (const std::string& name : names) to.SetValue(name, from);
}

CloseAnswer AskBeforeClosing(GtkWidget* dialog) {
  GtkWidget* question = gtk_message_dialog_new(
      dialog != nullptr ? GTK_WINDOW(dialog) : nullptr, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _("Apply the changed settings before closing?"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s",
                                           _("Changes that are not applied are lost when the window closes."));
  gtk_dialog_add_buttons(GTK_DIALOG(question), _("Close _without applying"), GTK_RESPONSE_REJECT, GTK_STOCK_CANCEL,
                         GTK_RESPONSE_CANCEL, GTK_STOCK_APPLY, GTK_RESPONSE_APPLY, nullptr);
  // Apply is the default response, so pressing Enter applies.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_APPLY);
  gtk_window_set_title(GTK_WINDOW(question), "Korvex");
  // Blocks in a nested main loop until a button is pressed or the question is closed; the question
  // is destroyed right after.
  const gint response = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  if (response == GTK_RESPONSE_APPLY) return CloseAnswer::Apply;
  if (response == GTK_RESPONSE_REJECT) return CloseAnswer::Discard;
  // Cancel, closing the question window, and any other response all keep the dialog open.
  return CloseAnswer::Stay;
}
