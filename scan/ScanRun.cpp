#include "ScanRun.h"

GtkWidget* StartButton = nullptr;
