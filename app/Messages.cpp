#include "Messages.h"

namespace {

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

}  // namespace

void ShowMessage(GtkMessageType type, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Korvex");
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}
