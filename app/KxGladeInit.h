// Loading of interface descriptions, and running one of their dialogs modally.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

// Holds one loaded interface description.
class KxGladeInit {
 public:
  GladeXML* xml = nullptr;

  // Loads the description (whole, handlers connected by name) and, when a widget
  // name is given, shows that widget. Returns the widget, or null.
  GtkWidget* Open(const char* file_name, const char* widget_name);
};

// Full path of a description file in the data directory.
std::string DataFile(const char* name);

// Loads the description `file` of the data directory, lets `prepare` (when given)
// set up its dialog `dialog_name`, runs the dialog modally and destroys it with the
// description, which is loaded afresh at every call. Returns the dialog's response,
// or GTK_RESPONSE_NONE when the description or the dialog cannot be loaded.
gint RunModalDialog(const char* file, const char* dialog_name, const std::function<void(GtkWidget*)>& prepare);
