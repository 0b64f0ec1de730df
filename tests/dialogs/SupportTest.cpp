// Help, the support links and sending a file: the programs started, with exactly
// their arguments, the desktop's own openers when the named programs are missing,
// and a message when neither is there.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "Support.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

const std::string kRecords = "/win/records/";

class Support : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    // SetUp asserts that mkdir succeeds, so the records directory must not exist when a test
    // begins.
    ASSERT_EQ(mkdir(kRecords.c_str(), 0755), 0);
    // Only our stand-ins are found: the machine's own openers stay out of the test.
    setenv("PATH", "/win/bin", 1);
    // PATH is narrowed before Start, so every program the window later starts by name is searched
    // for only in /win/bin.
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  void TearDown() override {
    // Closes message dialogs and the SendingFile and NotFile windows that are still showing. Tests
    // that loop over cases also call it between cases, so MessageText then finds only the message
    // from the current case.
    for (GtkWidget* window : Toplevels())
      if (GTK_IS_MESSAGE_DIALOG(window) || IsNamed(window, "SendingFile") || IsNamed(window, "NotFile"))
        gtk_widget_destroy(window);
  }

  // A program that records its arguments, NUL-separated, under its own name.
  static void InstallRecorder(const std::string& path) {
    kxtest::WriteFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + kRecords + "${0##*/}\"\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // A program that records its arguments as above and then fails, as an opener does
  // that finds nothing to show the page with.
  static void InstallFailing(const std::string& path) {
    // Exit status 3 comes after the arguments are recorded, so a test can check both that the
    // program ran and that its failure is reported as "status 3".
    kxtest::WriteFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + kRecords + "${0##*/}\"\nexit 3\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // The arguments the program `name` was started with; waits for it.
  static std::vector<std::string> Arguments(const std::string& name) {
    const std::string record = kRecords + name;
    // A record that is still missing after 10 seconds fails the test without stopping it, and the
    // program name is printed with the failure.
    EXPECT_TRUE(kxtest::RunMainLoopUntil([&] { return access(record.c_str(), F_OK) == 0; }, 10s)) << name;
    // The file exists once the shell's redirection opens it, which can be before printf has
    // written anything. Running the loop for 100 ms with a condition that is never true gives the
    // script time to finish writing.
    kxtest::RunMainLoopUntil([] { return false; }, 100ms);  // the record is complete
    const std::string text = kxtest::ReadFile(record);
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // Each piece that ends at a NUL becomes one argument, text after the last NUL is dropped, and
    // an empty record gives no arguments. Example: "a\0b c\0" gives {"a", "b c"}, so a space
    // inside an argument stays inside it.
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      arguments.push_back(text.substr(start, end - start));
    return arguments;
  }

  // Only visible toplevels are returned. The GList is freed here, while the widgets it pointed to
  // stay owned by GTK.
  static std::vector<GtkWidget*> Toplevels() {
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next)
      if (GTK_WIDGET_VISIBLE(at->data)) found.push_back(GTK_WIDGET(at->data));
    g_list_free(windows);
    return found;
  }
  // g_strcmp0 also accepts a null name without crashing.
  static bool IsNamed(GtkWidget* widget, const char* name) { return g_strcmp0(gtk_widget_get_name(widget), name) == 0; }
  static bool Showing(const char* name) {
    for (GtkWidget* window : Toplevels())
      if (IsNamed(window, name)) return true;
    return false;
  }
  // Reads the first visible message dialog and returns its primary text, followed by a line break
  // and the secondary text when with_secondary is true. When no message dialog shows it returns
  // "(no message)", which the tests poll for.
  static std::string MessageText(bool with_secondary = false) {
    for (GtkWidget* window : Toplevels()) {
      if (!GTK_IS_MESSAGE_DIALOG(window)) continue;
      gchar* text = nullptr;
      gchar* secondary = nullptr;
      // g_object_get hands back newly allocated strings or null, which is why both are freed
      // below.
      g_object_get(window, "text", &text, "secondary-text", &secondary, nullptr);
      std::string result = text != nullptr ? text : "";
      if (with_secondary && secondary != nullptr) result = result + "\n" + secondary;
      g_free(text);
      g_free(secondary);
      return result;
    }
    return "(no message)";
  }

  void Click(const char* button) { gtk_button_clicked(GTK_BUTTON(Widget(button))); }

};

}  // namespace

// Each link starts /usr/bin/browser with its page as the only argument. The bug report starts
// sylpheed with --compose and the address.
TEST_F(Support, EachLinkOpensItsPageInTheBrowser) {
  InstallRecorder("/usr/bin/browser");
  const struct {
    const char* button;
    const char* page;
  } cases[] = {{"RequestToSupportButton", kx::support::SupportPage},
               {"ForumButton", kx::support::ForumPage},
               {"KorvexComButton", kx::support::HomePage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Removing the previous record makes Arguments wait for this click's run instead of reading
    // the record left by the last click.
    unlink((kRecords + "browser").c_str());
    Click(c.button);
    EXPECT_EQ(Arguments("browser"), std::vector<std::string>{c.page});
  }
  // The mail program goes into /win/bin, the PATH set in SetUp, while the browser sits at its full
  // path.
  InstallRecorder("/win/bin/sylpheed");
  Click("BugReportButton");
  EXPECT_EQ(Arguments("sylpheed"), (std::vector<std::string>{"--compose", kx::support::BugReportAddress}));
}

TEST_F(Support, WithoutTheNamedProgramsTheDesktopsOwnOpenersServe) {
  // Without /usr/bin/browser, xdg-open gets only the page and xdg-email gets only the address,
  // with no --compose.
  unlink("/usr/bin/browser");
  InstallRecorder("/win/bin/xdg-open");
  InstallRecorder("/win/bin/xdg-email");
  Click("ForumButton");
  EXPECT_EQ(Arguments("xdg-open"), std::vector<std::string>{kx::support::ForumPage});
  Click("BugReportButton");
  EXPECT_EQ(Arguments("xdg-email"), std::vector<std::string>{kx::support::BugReportAddress});
}

// With neither the browser nor xdg-open present, the message names both the missing path and the
// fallback.
TEST_F(Support, WithNeitherTheUserIsToldWhatIsMissing) {
  unlink("/usr/bin/browser");
  Click("KorvexComButton");
  const std::string text = MessageText();
  EXPECT_NE(text.find("/usr/bin/browser"), std::string::npos) << text;
  EXPECT_NE(text.find("xdg-open"), std::string::npos) << text;
}

TEST_F(Support, HelpRunsTheTranslatedCommandWithoutAShell) {
  // HelpCommand splits the command the way a shell would for quotes, and it drops a trailing "&"
  // whether or not it is attached. An empty string or an unclosed quote gives an empty
  // CommandLine.
  EXPECT_EQ(HelpCommand("/usr/bin/browser /opt/korvex/doc/x/en/index.html&"),
            (CommandLine{"/usr/bin/browser", "/opt/korvex/doc/x/en/index.html"}));
  EXPECT_EQ(HelpCommand("browser '/a b/index.html' &"), (CommandLine{"browser", "/a b/index.html"}));
  EXPECT_EQ(HelpCommand(""), CommandLine{});
  EXPECT_EQ(HelpCommand("browser 'unclosed"), CommandLine{});

  // Help's Contents item uses the same fallback as the links: first the browser, then xdg-open
  // once the browser is gone.
  InstallRecorder("/usr/bin/browser");
  gtk_menu_item_activate(GTK_MENU_ITEM(Widget("ContentsItem")));
  EXPECT_EQ(Arguments("browser"), std::vector<std::string>{"/opt/korvex/doc/x/en/index.html"});
  unlink("/usr/bin/browser");
  InstallRecorder("/win/bin/xdg-open");
  gtk_menu_item_activate(GTK_MENU_ITEM(Widget("ContentsItem")));
  EXPECT_EQ(Arguments("xdg-open"), std::vector<std::string>{"/opt/korvex/doc/x/en/index.html"});
}

TEST_F(Support, AFileWithShellCharactersIsSentAsOneArgument) {
  InstallRecorder("/win/bin/send-pr");
  // The name holds a leading dash, quotes, a semicolon, command substitutions, an ampersand and a
  // newline. send-pr must receive it verbatim as its last argument, and /win/pwned and /win/pwned2
  // would appear only if a shell interpreted the name.
  const std::string file = "/win/-it's a \"file\"; $(touch /win/pwned) `touch /win/pwned2` &\nnext";
  kxtest::WriteFile(file, "suspicious");
  kxtest::ChooserScript script(kxtest::Choose(file));
  kxtest::WithChooserScript(script, [&] {
    Click("SendFileForCheckButton");
    return 0;
  });
  EXPECT_EQ(Arguments("send-pr"),
            (std::vector<std::string>{kx::support::BugReportAddress, "-s", "Check_this_file", "-a", file}));
  // SendingFile shows after send-pr has been started.
  EXPECT_TRUE(kxtest::RunMainLoopUntil([] { return Showing("SendingFile"); }, 10s));
  EXPECT_NE(access("/win/pwned", F_OK), 0);
  EXPECT_NE(access("/win/pwned2", F_OK), 0);
}

TEST_F(Support, AFolderIsNotSent) {
  InstallRecorder("/win/bin/send-pr");
  ASSERT_EQ(mkdir("/win/folder", 0755), 0);
  kxtest::ChooserScript script(kxtest::Choose("/win/folder"));
  kxtest::WithChooserScript(script, [&] {
    Click("SendFileForCheckButton");
    return 0;
  });
  EXPECT_TRUE(Showing("NotFile"));
  // The 300 ms wait gives a send-pr that was started in error time to leave its record, so the
  // absence check below has meaning.
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  EXPECT_NE(access((kRecords + "send-pr").c_str(), F_OK), 0);
  EXPECT_FALSE(Showing("SendingFile"));
}

// Openers that are there but cannot show the page (xdg-open without a browser ends
// with status 3): the next one is tried, and when none works the user gets a message
// with the address to copy, not silence.
TEST_F(Support, WhenNoOpenerCanShowThePageTheAddressIsShown) {
  const struct {
    const char* what;
    std::function<void(GtkWidget*)> act;
    const char* address;
  } cases[] = {
      {"support page", [this](GtkWidget*) { Click("RequestToSupportButton"); }, kx::support::SupportPage},
      {"forum", [this](GtkWidget*) { Click("ForumButton"); }, kx::support::ForumPage},
      {"home page", [this](GtkWidget*) { Click("KorvexComButton"); }, kx::support::HomePage},
      {"bug report", [this](GtkWidget*) { Click("BugReportButton"); }, kx::support::BugReportAddress},
      {"help",
       [this](GtkWidget*) { gtk_menu_item_activate(GTK_MENU_ITEM(glade_xml_get_widget(window_.xml, "ContentsItem"))); },
       "/opt/korvex/doc/x/en/index.html"},
  };
  // Every opener exits with 3, so each action has to try both its named program and the desktop
  // opener before it gives up with a message.
  InstallFailing("/usr/bin/browser");
  InstallFailing("/win/bin/xdg-open");
  InstallFailing("/win/bin/sylpheed");
  InstallFailing("/win/bin/xdg-email");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    // Removing all four records makes the access checks below see only the programs run in this
    // case.
    for (const char* record : {"browser", "xdg-open", "sylpheed", "xdg-email"}) unlink((kRecords + record).c_str());
    c.act(nullptr);
    // ASSERT ends the test when no message appears, since the text checks that follow would mean
    // nothing without one.
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return MessageText() != "(no message)"; }, 10s));
    const std::string text = MessageText(true);
    EXPECT_NE(text.find("status 3"), std::string::npos) << text;
    // The address must be the last line, after the line break that comes before the secondary
    // text.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.address) << text;
    // Both were tried, the named program first.
    const bool mail = std::string(c.what) == "bug report";
    EXPECT_EQ(access((kRecords + (mail ? "sylpheed" : "browser")).c_str(), F_OK), 0);
    EXPECT_EQ(access((kRecords + (mail ? "xdg-email" : "xdg-open")).c_str(), F_OK), 0);
  }
}

// A mail program that fails has not taken the file: no thanks, but a message.
TEST_F(Support, AFileNoMailProgramTookIsNotThankedFor) {
  // send-pr and xdg-email both fail. The message must say that the file was not sent, name
  // xdg-email and end with the bug-report address. SendingFile must never show, and the send
  // button must be sensitive again.
  InstallFailing("/win/bin/send-pr");
  InstallFailing("/win/bin/xdg-email");
  kxtest::WriteFile("/win/sample.exe", "suspicious");
  kxtest::ChooserScript script(kxtest::Choose("/win/sample.exe"));
  kxtest::WithChooserScript(script, [&] {
    Click("SendFileForCheckButton");
    return 0;
  });
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return MessageText() != "(no message)"; }, 10s));
  const std::string text = MessageText(true);
  EXPECT_NE(text.find("The file was not sent"), std::string::npos) << text;
  EXPECT_NE(text.find("xdg-email"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), kx::support::BugReportAddress);
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  EXPECT_FALSE(Showing("SendingFile"));
  EXPECT_TRUE(GTK_WIDGET_SENSITIVE(glade_xml_get_widget(window_.xml, "SendFileForCheckButton")));
}

// Scan > Show log opens the scanner's log file in the desktop's viewer, as one
// argument whatever its name; without a file to show, the user is told why.
TEST_F(Support, ShowLogOpensTheScannersLogOrSaysWhyNot) {
  InstallRecorder("/win/bin/xdg-open");
  // The log's name holds a space, quotes, a comma and a newline, and it must still reach xdg-open
  // as a single argument.
  const std::string log = "/win/logs/a \"scan\", log\n.txt";
  kxtest::WriteFile(log, "Scan started\n");
  const struct {
    const char* what;
    std::string setting;
    const char* told;  // part of the message; null when the viewer opens the file
  } cases[] = {
      {"the log", log, nullptr},
      {"a log not written yet", "/win/logs/none yet.log", "has not written its log yet: /win/logs/none yet.log"},
      {"no log", "", "keeps no log"},
      {"the system log", "syslog", "to the system log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((kRecords + "xdg-open").c_str());
    TearDown();
    // An empty LogFileName means no log, "syslog" means the system log, and a path that does not
    // exist gives the "not written yet" message; none of these starts xdg-open.
    getMainConf().SetValueS("LogFileName", c.setting);
    gtk_menu_item_activate(GTK_MENU_ITEM(Widget("ShowLogItem")));
    if (c.told == nullptr) {
      EXPECT_EQ(Arguments("xdg-open"), std::vector<std::string>{log});
      EXPECT_EQ(MessageText(), "(no message)");
    } else {
      const std::string text = MessageText();
      EXPECT_NE(text.find(c.told), std::string::npos) << text;
      EXPECT_NE(access((kRecords + "xdg-open").c_str(), F_OK), 0) << "nothing is opened";
    }
  }

  // A desktop with no viewer for it: the window shows the log itself, at its end.
  TearDown();
  InstallFailing("/win/bin/xdg-open");
  // The log holds a byte that is not UTF-8, and the lines both before and after it must still
  // appear in the view.
  kxtest::WriteFile(log, "Scan started\nnot UTF-8: \xff\nScan ended\n");
  getMainConf().SetValueS("LogFileName", log);
  gtk_menu_item_activate(GTK_MENU_ITEM(Widget("ShowLogItem")));
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return Showing("ScannerLog"); }, 10s));
  std::string shown;
  for (GtkWidget* window : Toplevels()) {
    if (!IsNamed(window, "ScannerLog")) continue;
    // The text view is taken as the child of the first child of the dialog's vbox. The dialog is
    // destroyed after it has been read.
    GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(window)->vbox));
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(children->data));
    g_list_free(children);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    shown = text;
    g_free(text);
    gtk_widget_destroy(window);
  }
  EXPECT_NE(shown.find("Scan started\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Scan ended\n"), std::string::npos) << shown;
  // No message may show next to the log window.
  EXPECT_EQ(MessageText(), "(no message)");
}
