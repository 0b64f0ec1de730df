/*
 * Builds the parts the record windows share: a top-level window with its content box, a scrolled
 * list, a spin row bound to a days setting, an end-aligned row of buttons and named buttons.
 * NewRecordWindow comes first, since CloseButton needs the window it returns through its first
 * argument.
 */
#include "RecordWindow.h"

#include <gdk/gdkkeysyms.h>

#include <vector>

#include "ConfHolder.h"
#include "GuiHelpers.h"

namespace kx::records {

namespace {

gboolean CloseOnEscape(GtkWidget* window, GdkEventKey* key, gpointer) {
  // Keys other than Escape return FALSE so the window's other handlers still get them; Escape
  // destroys the window, which runs the handler given as `destroyed`.
  if (key->keyval != GDK_Escape) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

void StoreDays(GtkSpinButton* spin, gpointer setting) {
  // Each change of the spin is written to the setting at once; there is no separate save step.
  getMainConf().SetInt(static_cast<const char*>(setting), gtk_spin_button_get_value_as_int(spin));
}

}  // namespace

GtkWidget* NewRecordWindow(GtkWidget** window, const char* name, const char* title, int width, int height,
                           GtkWidget* from, GCallback destroyed) {
  *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(*window, name);
  gtk_window_set_title(GTK_WINDOW(*window), title);
  gtk_window_set_default_size(GTK_WINDOW(*window), width, height);
  KeepOver(*window, from);
  g_signal_connect(*window, "destroy", destroyed, nullptr);
  g_signal_connect(*window, "key-press-event", G_CALLBACK(CloseOnEscape), nullptr);
  GtkWidget* box = gtk_vbox_new(FALSE, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  gtk_container_add(GTK_CONTAINER(*window), box);
  return box;
}

GtkWidget* Scrolled(GtkTreeView* view) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroll), GTK_WIDGET(view));
  return scroll;
}

GtkWidget* DaysRow(const char* label, const char* spin_name, const char* setting) {
  GtkWidget* row = gtk_hbox_new(FALSE, 6);
  GtkWidget* text = gtk_label_new_with_mnemonic(label);
  GtkWidget* days = gtk_spin_button_new_with_range(0, 3650, 1);
  gtk_widget_set_name(days, spin_name);
  // The value is set before the handler is connected, so reading the setting in does not write it
  // back.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(days), getMainConf().GetInt(setting));
  gtk_label_set_mnemonic_widget(GTK_LABEL(text), days);
  // The setting's name is a literal that outlives the window.
  g_signal_connect(days, "value-changed", G_CALLBACK(StoreDays), const_cast<char*>(setting));
  gtk_box_pack_start(GTK_BOX(row), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), days, FALSE, FALSE, 0);
  return row;
}

GtkWidget* ButtonRow(std::initializer_list<GtkWidget*> buttons) {
  GtkWidget* row = gtk_hbox_new(FALSE, 6);
  // Packed from the end, so the last given goes first.
  const std::vector<GtkWidget*> order(buttons);
  // For buttons A, B, C, C is packed at the right end first, then B and A to its left, so they
  // read A B C.
  for (auto at = order.rbegin(); at != order.rend(); ++at) gtk_box_pack_end(GTK_BOX(row), *at, FALSE, FALSE, 0);
  return row;
}

GtkWidget* NamedButton(const char* name, const char* label, GCallback clicked) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_name(button, name);
  g_signal_connect(button, "clicked", clicked, nullptr);
  return button;
}

GtkWidget* CloseButton(const char* name, GtkWidget* window) {
  GtkWidget* close = gtk_button_new_from_stock(GTK_STOCK_CLOSE);
  gtk_widget_set_name(close, name);
  // Swapped, so gtk_widget_destroy gets the window rather than the button; the window's destroy
  // handler then runs as it does for Escape.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  return close;
}

}  // namespace kx::records
