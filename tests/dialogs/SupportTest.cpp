// Help, the support links and sending a file: the programs started, with exactly
// their arguments, the desktop's own openers when the named programs are missing,
// and a message when neither is there.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "Support.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

const std::string kRecords = "/win/records/";

class Support : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(kRecords.c_str(), 0755), 0);
    // Only our stand-ins are found: the machine's own openers stay out of the test.
    setenv("PATH", "/win/bin", 1);
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  void TearDown() override {
    for (GtkWidget* window : Toplevels())
      if (GTK_IS_MESSAGE_DIALOG(window) || IsNamed(window, "SendingFile") || IsNamed(window, "NotFile"))
        gtk_widget_destroy(window);
  }

  // A program that records its arguments, NUL-separated, under its own name.
  static void InstallRecorder(const std::string& path) {
    kxtest::WriteFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + kRecords + "${0##*/}\"\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // The arguments the program `name` was started with; waits for it.
  static std::vector<std::string> Arguments(const std::string& name) {
    const std::string record = kRecords + name;
    EXPECT_TRUE(kxtest::RunMainLoopUntil([&] { return access(record.c_str(), F_OK) == 0; }, 10s)) << name;
    kxtest::RunMainLoopUntil([] { return false; }, 100ms);  // the record is complete
    const std::string text = kxtest::ReadFile(record);
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      arguments.push_back(text.substr(start, end - start));
    return arguments;
  }

  static std::vector<GtkWidget*> Toplevels() {
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next)
      if (GTK_WIDGET_VISIBLE(at->data)) found.push_back(GTK_WIDGET(at->data));
    g_list_free(windows);
    return found;
  }
  static bool IsNamed(GtkWidget* widget, const char* name) { return g_strcmp0(gtk_widget_get_name(widget), name) == 0; }
  static bool Showing(const char* name) {
    for (GtkWidget* window : Toplevels())
      if (IsNamed(window, name)) return true;
    return false;
  }
  static std::string MessageText() {
    for (GtkWidget* window : Toplevels()) {
      if (!GTK_IS_MESSAGE_DIALOG(window)) continue;
      gchar* text = nullptr;
      g_object_get(window, "text", &text, nullptr);
      std::string result = text != nullptr ? text : "";
      g_free(text);
      return result;
    }
    return "(no message)";
  }

  void Click(const char* button) { gtk_button_clicked(GTK_BUTTON(Widget(button))); }

};

}  // namespace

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
    unlink((kRecords + "browser").c_str());
    Click(c.button);
    EXPECT_EQ(Arguments("browser"), std::vector<std::string>{c.page});
  }
  InstallRecorder("/win/bin/sylpheed");
  Click("BugReportButton");
  EXPECT_EQ(Arguments("sylpheed"), (std::vector<std::string>{"--compose", kx::support::BugReportAddress}));
}

TEST_F(Support, WithoutTheNamedProgramsTheDesktopsOwnOpenersServe) {
  unlink("/usr/bin/browser");
  InstallRecorder("/win/bin/xdg-open");
  InstallRecorder("/win/bin/xdg-email");
  Click("ForumButton");
  EXPECT_EQ(Arguments("xdg-open"), std::vector<std::string>{kx::support::ForumPage});
  Click("BugReportButton");
  EXPECT_EQ(Arguments("xdg-email"), std::vector<std::string>{kx::support::BugReportAddress});
}

TEST_F(Support, WithNeitherTheUserIsToldWhatIsMissing) {
  unlink("/usr/bin/browser");
  Click("KorvexComButton");
  const std::string text = MessageText();
  EXPECT_NE(text.find("/usr/bin/browser"), std::string::npos) << text;
  EXPECT_NE(text.find("xdg-open"), std::string::npos) << text;
}

TEST_F(Support, HelpRunsTheTranslatedCommandWithoutAShell) {
  EXPECT_EQ(HelpCommand("/usr/bin/browser /opt/korvex/doc/x/en/index.html&"),
            (CommandLine{"/usr/bin/browser", "/opt/korvex/doc/x/en/index.html"}));
  EXPECT_EQ(HelpCommand("browser '/a b/index.html' &"), (CommandLine{"browser", "/a b/index.html"}));
  EXPECT_EQ(HelpCommand(""), CommandLine{});
  EXPECT_EQ(HelpCommand("browser 'unclosed"), CommandLine{});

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
  const std::string file = "/win/-it's a \"file\"; $(touch /win/pwned) `touch /win/pwned2` &\nnext";
  kxtest::WriteFile(file, "suspicious");
  kxtest::ChooserScript script(kxtest::Choose(file));
  kxtest::WithChooserScript(script, [&] {
    Click("SendFileForCheckButton");
    return 0;
  });
  EXPECT_EQ(Arguments("send-pr"),
            (std::vector<std::string>{kx::support::BugReportAddress, "-s", "Check_this_file", "-a", file}));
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
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  EXPECT_NE(access((kRecords + "send-pr").c_str(), F_OK), 0);
  EXPECT_FALSE(Showing("SendingFile"));
}
