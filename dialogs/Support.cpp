#include "Support.h"

#include <glib/gi18n.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ConfHolder.h"
#include "GuiHelpers.h"
#include "KxGladeInit.h"
#include "Messages.h"

std::string BrowseHelp;

namespace {

// The log window shows at most this much of the log's end.
constexpr std::streamoff kLogShown = 1 << 20;

// Shows the window `name` of the description `file`; the description goes with it.
void ShowWindow(const char* file, const char* name) {
  KxGladeInit glade;
  GtkWidget* window = glade.Open(DataFile(file).c_str(), name);
  if (glade.xml == nullptr) return;
  if (window != nullptr)
    g_object_set_data_full(G_OBJECT(window), "kx-description", glade.xml, g_object_unref);
  else
    g_object_unref(glade.xml);
}

std::string Printf(const char* format, const std::string& argument) {
  gchar* text = g_strdup_printf(format, argument.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

// Nothing could show the page or start the mail: the user gets the address to go
// on by hand.
void OpenOrShowAddress(const std::vector<CommandLine>& candidates, const std::string& address, bool mail) {
  LaunchUntilOneWorks(candidates, nullptr, [address, mail](const std::string& why) {
    ShowMessageToCopy(GTK_MESSAGE_ERROR,
                      Printf(mail ? _("No mail program could be started (%s)\nThe address to write to:")
                                  : _("No program could show the page (%s)\nIts address, to open it by hand:"),
                             why),
                      address);
  });
}

// A page in the browser the settings name, or the desktop's own.
void OpenPage(const char* page) { OpenOrShowAddress({{"/usr/bin/browser", page}, {"xdg-open", page}}, page, false); }

}  // namespace

CommandLine HelpCommand(const std::string& browse_help) {
  std::string line = browse_help;
  while (!line.empty() && (line.back() == '&' || g_ascii_isspace(line.back()))) line.pop_back();
  gint argc = 0;
  gchar** argv = nullptr;
  if (line.empty() || !g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) return CommandLine();
  CommandLine command(argv, argv + argc);
  g_strfreev(argv);
  return command;
}

extern "C" int on_ContentsItem_activate(GtkWidget*, gpointer) {
  const CommandLine help = HelpCommand(BrowseHelp);
  if (help.empty()) return 0;
  std::vector<CommandLine> candidates = {help};
  // Without the browser the command names, the desktop opens the pages.
  if (help.size() > 1) candidates.push_back({"xdg-open", help.back()});
  OpenOrShowAddress(candidates, help.back(), false);
  return 0;
}

// A window that shows the end of the log file `file`, read-only.
void ShowLogWindow(const std::string& file) {
  std::string text;
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The end of a long log is what the user looks for.
  const std::streamoff start = size > kLogShown ? size - kLogShown : 0;
  in.seekg(start);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    ShowMessageToCopy(GTK_MESSAGE_ERROR, _("The log cannot be read. Its file:"), file);
    return;
  }
  if (start > 0) text = std::string(_("(the log's start is left out)")) + "\n" + text.substr(std::min(text.find('\n') + 1, text.size()));
  gchar* shown = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  gchar* title = g_filename_display_name(file.c_str());

  GtkWidget* window = gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_NO_SEPARATOR, GTK_STOCK_CLOSE,
                                                  GTK_RESPONSE_CLOSE, nullptr);
  gtk_widget_set_name(window, "ScannerLog");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, shown, -1);
  // Opened at its newest line.
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(view), gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE), 0,
                               FALSE, 0, 0);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_box_pack_start(GTK_BOX(GTK_DIALOG(window)->vbox), scrolled, TRUE, TRUE, 0);
  g_signal_connect(window, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(window);
  g_free(title);
  g_free(shown);
}

// What Scan > Show log does with the scanner's log setting: open `file` in the
// user's viewer, or tell `message` (with `file` to copy when there is one).
ShowLogAction ShowLogFor(const std::string& log_file_name, bool exists) {
  if (log_file_name.empty()) return {std::string(), _("The scanner keeps no log: no log file is set in the advanced options.")};
  if (log_file_name == "syslog") return {std::string(), _("The scanner writes its log to the system log.")};
  if (!exists) return {std::string(), Printf(_("The scanner has not written its log yet: %s"), log_file_name)};
  return {log_file_name, std::string()};
}

extern "C" int on_ShowLogItem_activate(GtkWidget*, gpointer) {
  const std::string log = getMainConf().GetValueS("LogFileName");
  struct stat status;
  const ShowLogAction action = ShowLogFor(log, !log.empty() && stat(log.c_str(), &status) == 0);
  if (action.file.empty()) {
    ShowMessage(GTK_MESSAGE_INFO, action.message);
    return 0;
  }
  // Without a viewer on the desktop, the program shows the log itself.
  LaunchUntilOneWorks({{"xdg-open", action.file}}, nullptr, [file = action.file](const std::string&) {
    ShowLogWindow(file);
  });
  return 0;
}

extern "C" int on_BugReportButton_clicked(GtkWidget*, gpointer) {
  OpenOrShowAddress({{"sylpheed", "--compose", kx::support::BugReportAddress},
                     {"xdg-email", kx::support::BugReportAddress}},
                    kx::support::BugReportAddress, true);
  return 0;
}

extern "C" int on_RequestToSupportButton_clicked(GtkWidget*, gpointer) {
  OpenPage(kx::support::SupportPage);
  return 0;
}

extern "C" int on_ForumButton_clicked(GtkWidget*, gpointer) {
  OpenPage(kx::support::ForumPage);
  return 0;
}

extern "C" int on_KorvexComButton_clicked(GtkWidget*, gpointer) {
  OpenPage(kx::support::HomePage);
  return 0;
}

void SendFileForAnalysis(const std::string& file, GtkWidget* button, std::function<void()> done) {
  // The file name is one argument whatever it holds: no shell reads it. The window
  // keeps drawing while the mail program works; the confirmation comes when it ends.
  // The thanks come only when a mail program took the file; otherwise the user is
  // told that nothing was sent, and where to send it by hand.
  if (button != nullptr) gtk_widget_set_sensitive(button, FALSE);
  LaunchUntilOneWorks(
      {{"send-pr", kx::support::BugReportAddress, "-s", "Check_this_file", "-a", file},
       {"xdg-email", "--subject", "Check_this_file", "--attach", file, kx::support::BugReportAddress}},
      [button, done] {
        if (button != nullptr) gtk_widget_set_sensitive(button, TRUE);
        if (done) done();
        ShowWindow("SendFile.glade", "SendingFile");
      },
      [button, done](const std::string& why) {
        if (button != nullptr) gtk_widget_set_sensitive(button, TRUE);
        if (done) done();
        ShowMessageToCopy(GTK_MESSAGE_ERROR,
                          Printf(_("The file was not sent: no mail program took it (%s)\n"
                                   "To send it by hand, write to:"),
                                 why),
                          kx::support::BugReportAddress);
      });
}

extern "C" int on_SendFileForCheckButton_clicked(GtkWidget* button, gpointer) {
  const char* chosen = OpenFile(g_get_home_dir(), _("Send a file for analysis"));
  if (chosen == nullptr) return 0;
  const std::string file = chosen;
  struct stat status;
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    ShowWindow("Dir.glade", "NotFile");
    return 0;
  }
  SendFileForAnalysis(file, button);
  return 0;
}
