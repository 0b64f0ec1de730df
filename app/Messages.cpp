/*
 * Shows non-blocking message dialogs with an OK button, parented to the toplevel named
 * "KorvexScannerMainWindow" when one exists. Each dialog destroys itself on any response, so
 * callers never keep or free it. ShowMessageToCopy adds the copyable line as secondary text and
 * makes only the message area's last label selectable.
 */
#include "Messages.h"

namespace {

// Walks every toplevel and keeps the last one with that name; null when none matches, and the
// dialog then has no parent.
GtkWindow* MainWindow() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    GtkWindow* window = GTK_WINDOW(at->data);
    const gchar* name = gtk_widget_get_name(GTK_WIDGET(window));
    if (name != nullptr && g_strcmp0(name, "KorvexScannerMainWindow") == 0) found = window;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* NewMessage(GtkMessageType type, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Korvex");
  // The dialog is passed as gtk_widget_destroy's argument, so any response, including closing the
  // window, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  return dialog;
}

}  // namespace

void ShowMessage(GtkMessageType type, const std::string& text) { gtk_widget_show(NewMessage(type, text)); }

void ShowMessageToCopy(GtkMessageType type, const std::string& text, const std::string& to_copy) {
  GtkWidget* dialog = NewMessage(type, text);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", to_copy.c_str());
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* at = labels; at != nullptr; at = at->next)
    if (GTK_IS_LABEL(at->data) && at->next == nullptr) gtk_label_set_selectable(GTK_LABEL(at->data), TRUE);
  g_list_free(labels);
  gtk_widget_show(dialog);
}
