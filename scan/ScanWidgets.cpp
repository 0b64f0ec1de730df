// The widgets of a scan run that other areas reach.
#include <gtk/gtk.h>

GtkWidget* StartButton = nullptr;
GtkWidget* ProgressBar = nullptr;
