/*
 * Shows the signature state in the main window. InitSignatureView must run first to find the label
 * and icon; after that, each RefreshSignatureView rereads the bases from disk and sets the text
 * and the icon.
 */
#include "SignatureView.h"

#include <gtk/gtk.h>

#include <ctime>

#include "ConfHolder.h"
#include "SignatureState.h"

namespace {

struct SignatureViewWidgets {
  GtkWidget* icon = nullptr;
  GtkWidget* label = nullptr;
};
SignatureViewWidgets widgets;

}  // namespace

void InitSignatureView(GladeXML* xml) {
  widgets.icon = glade_xml_get_widget(xml, "SignatureIcon");
  widgets.label = glade_xml_get_widget(xml, "SignatureLabel");
}

void RefreshSignatureView() {
  if (widgets.label == nullptr) return;
  const std::time_t now = std::time(nullptr);
  // A single now feeds both the text and the icon, so they agree about the age.
  const SignatureState state = ReadSignatureState(getMainConf());
  gchar* shown = g_utf8_make_valid(SignatureStateText(state, now).c_str(), -1);
  gtk_label_set_text(GTK_LABEL(widgets.label), shown);
  g_free(shown);
  if (widgets.icon != nullptr)
    gtk_image_set_from_stock(GTK_IMAGE(widgets.icon), state.NeedsAttention(now) ? "gtk-dialog-warning" : "gtk-apply",
                             GTK_ICON_SIZE_LARGE_TOOLBAR);
}
