// Loading of interface descriptions and the small process facilities shared by
// every window area.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <string>

// Holds one loaded interface description.
class KxGladeInit {
 public:
  GladeXML* xml = nullptr;

  // Loads the description (whole, handlers connected by name) and, when a widget
  // name is given, shows that widget. Returns the widget, or null.
  GtkWidget* Open(const char* file_name, const char* widget_name);
};

// Locale from the environment; the program's text domain bound and made default.
void GetTextInit();

// Installs a handler with SA_RESTART and an empty mask; reports failure with perror.
void signal_set(int signal_number, void (*handler)(int));

// Starts func(arg) on a new detached thread; (pthread_t)-1 when that fails.
pthread_t thread_for_func(void* (*func)(void*), void* arg);

// Full path of a description file in the data directory.
std::string DataFile(const char* name);

// Asks the user for one line of text. Null when the dialog was closed or cancelled;
// otherwise the text in the file-system encoding, valid until the next call.
const char* TextDialog();

extern "C" {
int on_ApplyButton_clicked(GtkWidget* entry);
int on_CencelButton_clicked(GtkWidget* button);
int on_dialog_destroy(GtkWidget* widget);
int on_LogButton_clicked(GtkWidget* button);
}
