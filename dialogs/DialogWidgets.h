// The widgets of a dialog loaded from its description, by name. Every helper does
// nothing (or answers false) while the dialog is not open or lacks the widget.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "KxGladeInit.h"

class DialogWidgets {
 public:
  // `glade` is the dialog's description as long as it is open (null while not).
  constexpr explicit DialogWidgets(const KxGladeInit& glade) : glade_(glade) {}

  GtkWidget* Widget(const char* name) const;
  void SetSensitive(const char* name, bool sensitive) const;
  // Toggle buttons, check buttons and radio buttons.
  bool IsActive(const char* name) const;
  void SetActive(const char* name, bool active) const;
  void SetEntry(const char* name, const std::string& text) const;
  void SetSpin(const char* name, std::int32_t value) const;
  void SetLabel(const char* name, const std::string& text) const;

 private:
  const KxGladeInit& glade_;
};

// A radio group signals the button that loses the choice too: true for the one
// that is chosen now (and for a call without a button).
bool Chosen(GtkToggleButton* button);
