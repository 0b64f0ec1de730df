#include "KxGladeInit.h"

#include <glib/gi18n.h>
#include <signal.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "SystemPaths.h"

GtkWidget* KxGladeInit::Open(const char* file_name, const char* widget_name) {
  xml = glade_xml_new(file_name, nullptr, nullptr);
  if (xml == nullptr) return nullptr;
  glade_xml_signal_autoconnect(xml);
  if (widget_name == nullptr) return nullptr;
  GtkWidget* widget = glade_xml_get_widget(xml, widget_name);
  if (widget != nullptr) gtk_widget_show(widget);
  return widget;
}

void GetTextInit() {
  setlocale(LC_ALL, "");
  bindtextdomain(kx::TextDomain, kx::LocaleDir);
  // GTK wants UTF-8 whatever the locale's own encoding is.
  bind_textdomain_codeset(kx::TextDomain, "UTF-8");
  textdomain(kx::TextDomain);
}

void signal_set(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(signal_number, &action, nullptr) != 0) perror("sigaction");
}

pthread_t thread_for_func(void* (*func)(void*), void* arg) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return static_cast<pthread_t>(-1);
  pthread_t thread = static_cast<pthread_t>(-1);
  const bool ok = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attributes, func, arg) == 0;
  pthread_attr_destroy(&attributes);
  return ok ? thread : static_cast<pthread_t>(-1);
}

std::string DataFile(const char* name) { return std::string(kx::DataDir) + "/" + name; }

// The text last stored by the text dialog's handlers; empty optional for none.
static std::optional<std::string> text_dialog_answer;

const char* TextDialog() {
  KxGladeInit glade;
  glade.Open(DataFile("TextDialog.glade").c_str(), nullptr);
  if (glade.xml == nullptr) return nullptr;
  GtkWidget* dialog = glade_xml_get_widget(glade.xml, "TextDialog");
  if (dialog == nullptr) {
    g_object_unref(glade.xml);
    return nullptr;
  }
  text_dialog_answer.reset();
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // The dialog is built afresh at every call, so it is not kept either.
  gtk_widget_destroy(dialog);
  g_object_unref(glade.xml);
  if (response == GTK_RESPONSE_DELETE_EVENT || !text_dialog_answer) return nullptr;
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
  std::printf("%s=%X\n", "on_dialog_destroy", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(widget)));
  std::fflush(stdout);
  if (widget != nullptr) gtk_widget_hide(widget);
  return 0;
}

extern "C" int on_LogButton_clicked(GtkWidget*) {
  std::putchar('\n');
  std::fflush(stdout);
  return 0;
}
