// The updater window: the main window's Update runs the updater program on a worker
// thread, and a small window shows its latest line under a pulsing bar until it ends
// or Stop ends it.
#pragma once

#include <glade/glade.h>
#include <gtk/gtk.h>
#include <pthread.h>

// The open updater window ("UpdaterWndow"); null while no update runs.
extern GtkWidget* UpdaterWndow;
// The worker thread of the latest update; 0 before the first, (pthread_t)-1 when the
// latest could not be started. It is never cancelled: Stop ends the updater instead.
extern pthread_t UpdaterThread;

// The main window's set-up of the toolbar's Update: remembers the main window, over
// which the updater window opens.
void InitToolBar(GladeXML* xml);

// Whether an update runs: from Update until its end has been handled.
bool UpdateRunning();

// At program exit: a running updater is told to stop and, if it has not ended after
// a short grace, killed with whatever it started. Returns within a few seconds.
void EndUpdateAtExit();

// The worker thread: runs the updater and hands each line and its end to the main
// loop. Its argument is the update it belongs to.
void* run_updater_thread(void* update);

extern "C" {
// Update (toolbar button and Scan menu item): starts an update, or brings the open
// updater window to the front.
int on_UpdateButton_clicked(GtkWidget* widget, gpointer data);
// The updater window's Stop: ends the updater and whatever it started; the window
// closes when it has ended.
int on_StopUpdaterButton_clicked(GtkWidget* button, gpointer data);
int on_UpdaterWndow_show(GtkWidget* window, gpointer data);
}
