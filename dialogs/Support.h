// Help, the scanner's log, the support links and sending a file for analysis.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "Launch.h"

// The help command, translated so that a catalogue can point it at pages in its
// language; set by the main window's set-up.
extern std::string BrowseHelp;

namespace kx::support {
// Where reports and questions go: neutral addresses, kept in this one place.
inline constexpr const char* BugReportAddress = "bugs@example.org";
inline constexpr const char* SupportPage = "https://support.example.org/";
inline constexpr const char* ForumPage = "https://forum.example.org/";
inline constexpr const char* HomePage = "https://www.example.org/";
}  // namespace kx::support

// The help command as a program and its arguments: the translated line is split as
// a shell would split it, and its trailing "&" dropped (the program is started in
// the background anyway). Empty when the line cannot be split.
CommandLine HelpCommand(const std::string& browse_help);

// What Scan > Show log does: open `file` in the user's viewer, or, when `file` is
// empty, tell the user `message`.
struct ShowLogAction {
  std::string file;
  std::string message;
};
// For the scanner's LogFileName setting ("" keeps no log; "syslog" means the system
// log); `exists` says whether that file is there.
ShowLogAction ShowLogFor(const std::string& log_file_name, bool exists);

// A window that shows the end of the log file `file`, read-only: for a desktop
// with no viewer for it.
void ShowLogWindow(const std::string& file);

// Sends `file` for analysis with the user's mail program, `button` insensitive
// meanwhile; the user is thanked, or told that nothing was sent and where to send
// it by hand. `done` runs when the mail program has ended either way.
void SendFileForAnalysis(const std::string& file, GtkWidget* button, std::function<void()> done = {});

extern "C" {
int on_ShowLogItem_activate(GtkWidget* item, gpointer data);
int on_ContentsItem_activate(GtkWidget* item, gpointer data);
int on_BugReportButton_clicked(GtkWidget* button, gpointer data);
int on_RequestToSupportButton_clicked(GtkWidget* button, gpointer data);
int on_ForumButton_clicked(GtkWidget* button, gpointer data);
int on_KorvexComButton_clicked(GtkWidget* button, gpointer data);
int on_SendFileForCheckButton_clicked(GtkWidget* button, gpointer data);
}
