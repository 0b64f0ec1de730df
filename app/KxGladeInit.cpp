/*
 * Loads interface descriptions with libglade, connecting handlers by name. It also runs one dialog
 * from a description modally, loading the description afresh and releasing it after each run.
 */
#include "KxGladeInit.h"

#include "SystemPaths.h"

GtkWidget* KxGladeInit::Open(const char* file_name, const char* widget_name) {
  xml = glade_xml_new(file_name, nullptr, nullptr);
  if (xml == nullptr) return nullptr;
  glade_xml_signal_autoconnect(xml);
  // Without a widget name, the loaded description stays in `xml` for the caller to query.
  if (widget_name == nullptr) return nullptr;
  GtkWidget* widget = glade_xml_get_widget(xml, widget_name);
  if (widget != nullptr) gtk_widget_show(widget);
  return widget;
}

std::string DataFile(const char* name) { return std::string(kx::DataDir) + "/" + name; }

gint RunModalDialog(const char* file, const char* dialog_name, const std::function<void(GtkWidget*)>& prepare) {
  KxGladeInit glade;
  // Open's result is ignored because it returns null without a widget name, so success is read
  // from `xml`.
  glade.Open(DataFile(file).c_str(), nullptr);
  if (glade.xml == nullptr) return GTK_RESPONSE_NONE;
  GtkWidget* dialog = glade_xml_get_widget(glade.xml, dialog_name);
  gint response = GTK_RESPONSE_NONE;
  if (dialog != nullptr) {
    if (prepare) prepare(dialog);
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  g_object_unref(glade.xml);
  return response;
}
