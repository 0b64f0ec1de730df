#include "StatusBar.h"

namespace {
GtkWidget* status_bar = nullptr;
}  // namespace

void StatusBarInit(GladeXML* xml) { status_bar = glade_xml_get_widget(xml, "sb_label"); }

GtkWidget* StatusBarWidget() { return status_bar; }

void SetStatusBarText(const std::string& text) {
  if (status_bar == nullptr) return;
  gtk_statusbar_remove_all(GTK_STATUSBAR(status_bar), 0);
  // The name is shown as the scanner wrote it: control characters are escaped
  // already, and bytes that are not UTF-8 are shown as the toolkit shows file names.
  gchar* shown = g_filename_display_name(text.c_str());
  gtk_statusbar_push(GTK_STATUSBAR(status_bar), 0, shown);
  g_free(shown);
}

std::string StatusBarText() {
  if (status_bar == nullptr || GTK_STATUSBAR(status_bar)->messages == nullptr) return "";
  GtkWidget* area = gtk_statusbar_get_message_area(GTK_STATUSBAR(status_bar));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  std::string text = children ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
  g_list_free(children);
  return text;
}
