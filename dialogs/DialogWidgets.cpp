/*
 * Each helper looks up a named widget in the open dialog's description through Widget and applies
 * one toolkit getter or setter to it. A null description, as when the dialog is closed, or a name
 * the description lacks, makes each helper do nothing or answer false.
 */
#include "DialogWidgets.h"

GtkWidget* DialogWidgets::Widget(const char* name) const {
  return glade_.xml != nullptr ? glade_xml_get_widget(glade_.xml, name) : nullptr;
}

void DialogWidgets::SetSensitive(const char* name, bool sensitive) const {
  if (GtkWidget* widget = Widget(name)) gtk_widget_set_sensitive(widget, sensitive);
}

bool DialogWidgets::IsActive(const char* name) const {
  GtkWidget* button = Widget(name);
  return button != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
}

void DialogWidgets::SetActive(const char* name, bool active) const {
  if (GtkWidget* button = Widget(name)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
}

void DialogWidgets::SetEntry(const char* name, const std::string& text) const {
  if (GtkWidget* entry = Widget(name)) gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

void DialogWidgets::SetSpin(const char* name, std::int32_t value) const {
  if (GtkWidget* spin = Widget(name)) gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

void DialogWidgets::SetLabel(const char* name, const std::string& text) const {
  if (GtkWidget* label = Widget(name)) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// A null pointer, or a widget that is not a toggle button, counts as chosen; only a real toggle
// button is asked for its state.
bool Chosen(GtkToggleButton* button) {
  return button == nullptr || !GTK_IS_TOGGLE_BUTTON(button) || gtk_toggle_button_get_active(button);
}
