#include "TextDialog.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "KxGladeInit.h"

// The text last stored by the text dialog's handlers; empty optional for none.
static std::optional<std::string> text_dialog_answer;

const char* TextDialog() {
  text_dialog_answer.reset();
  const gint response = RunModalDialog("TextDialog.glade", "TextDialog", nullptr);
  if (response == GTK_RESPONSE_NONE || response == GTK_RESPONSE_DELETE_EVENT || !text_dialog_answer) return nullptr;
  return text_dialog_answer->c_str();
}

extern "C" int on_ApplyButton_clicked(GtkWidget* entry) {
  text_dialog_answer.reset();
  if (entry == nullptr || !GTK_IS_ENTRY(entry)) return 0;
  gchar* name = g_filename_from_utf8(gtk_entry_get_text(GTK_ENTRY(entry)), -1, nullptr, nullptr, nullptr);
  if (name != nullptr) {
    text_dialog_answer = name;
    g_free(name);
  }
  return 0;
}

extern "C" int on_CencelButton_clicked(GtkWidget*) {
  text_dialog_answer.reset();
  return 0;
}

extern "C" int on_dialog_destroy(GtkWidget* widget) {
  // Pointers are 64 bits wide; the low 32 bits name the widget well enough.
  std::printf("%s=%X\n", "on_dialog_destroy", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(widget)));
  std::fflush(stdout);
  if (widget != nullptr) gtk_widget_hide(widget);
  return 0;
}
