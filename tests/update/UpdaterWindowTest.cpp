// The updater window in the real main window: the sandbox's /opt/korvex/updater is a
// stand-in shell script, and Update, Stop and the window's close button are pressed
// as a user would.
#include <glade/glade.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../dialogs/DialogLook.h"
#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "OptionsDialog.h"
#include "SystemPaths.h"
#include "TestSupport.h"
#include "update/Updater.h"

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace std::chrono_literals;

namespace {

const std::string kRecord = "/opt/korvex/record/";

// Lets the stand-in updater know it may go on.
void Release() { kxtest::WriteFile(kRecord + "go", ""); }

// A stand-in updater that waits until the test releases it.
const std::string kWaitForRelease = "while [ ! -e " + kRecord + "go ]; do sleep 0.05; done\n";

// A stand-in updater that records its id, starts a child that records its own, says
// what it fetches and then waits for ever: `prelude` comes first.
std::string UpdaterWithChild(const std::string& prelude = "") {
  return prelude + "echo $$ > " + kRecord + "pid\nsleep 1000 &\necho $! > " + kRecord +
         "child\necho 'Fetching main.cvd'\nwhile :; do wait; done\n";
}

pid_t Recorded(const std::string& name) {
  const std::string text = kxtest::ReadFile(kRecord + name);
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

class UpdaterWindowTest : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    // A widget destroyed twice, or used after it was, makes the toolkit complain.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    kxtest::WriteFile(kRecord + ".keep", "");
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  void TearDown() override {
    // A failing test may leave the stand-in's processes behind.
    for (const char* name : {"pid", "child"}) {
      const pid_t pid = Recorded(name);
      if (pid > 0 && !kxtest::ProcessGone(pid)) kill(pid, SIGKILL);
    }
  }

  GtkWidget* Main(const char* name) const {
    GtkWidget* widget = Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static void Updater(const std::string& body) {
    kxtest::WriteFile(kx::UpdaterProgram, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(kx::UpdaterProgram, 0755), 0);
  }

  // The toolbar's Update, pressed; the window comes up and is watched for its close.
  void PressUpdate() {
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(Main("UpdateButton")))));
    WatchWindow();
  }

  void WatchWindow() {
    if (UpdaterWndow == nullptr || UpdaterWndow == watched_) return;
    watched_ = UpdaterWndow;
    g_signal_connect(UpdaterWndow, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer test) {
                       auto* self = static_cast<UpdaterWindowTest*>(test);
                       ++self->closes_;
                       // The next window may be given the same address.
                       self->watched_ = nullptr;
                     }),
                     this);
  }

  static GtkWidget* InWindow(const char* name) {
    if (UpdaterWndow == nullptr) return nullptr;
    GladeXML* xml = glade_get_widget_tree(UpdaterWndow);
    return xml != nullptr ? glade_xml_get_widget(xml, name) : nullptr;
  }

  static std::string LineShown() {
    GtkWidget* label = InWindow("UpdaterLineLabel");
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "<no window>";
  }

  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return kxtest::RunMainLoopUntil(done, timeout);
  }

  // Waits for the update's end, then lets the main loop run on a little, so that a
  // second close or a late line would be seen.
  void WaitForEnd(std::chrono::milliseconds timeout = 15s) {
    ASSERT_TRUE(RunUntil([] { return !UpdateRunning(); }, timeout)) << "the update did not end";
    RunUntil([] { return false; }, 300ms);
  }

  GtkWidget* watched_ = nullptr;
  int closes_ = 0;
};

// The X windows on the screen, bottom first.
std::vector<Window> StackingOrder() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XSync(display, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> order;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    order.assign(children, children + count);
    XFree(children);
  }
  return order;
}

// Whether `upper` is stacked above `lower`.
bool StackedAbove(GtkWidget* upper, GtkWidget* lower) {
  const std::vector<Window> order = StackingOrder();
  long upper_at = -1, lower_at = -1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == GDK_WINDOW_XID(upper->window)) upper_at = static_cast<long>(i);
    if (order[i] == GDK_WINDOW_XID(lower->window)) lower_at = static_cast<long>(i);
  }
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

}  // namespace

TEST_F(UpdaterWindowTest, UpdateIsOfferedInTheToolbarAndTheScanMenu) {
  for (const char* name : {"UpdateButton", "UpdateItem"}) EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(Main(name))) << name;
  Updater("echo 'The virus bases are up to date'\n");
  gtk_menu_item_activate(GTK_MENU_ITEM(Main("UpdateItem")));
  WatchWindow();
  ASSERT_NE(UpdaterWndow, nullptr);
  WaitForEnd();
  EXPECT_EQ(kxtest::StatusBarText(), "The virus bases are up to date");
  EXPECT_EQ(closes_, 1);
}

TEST_F(UpdaterWindowTest, AnUpdaterThatEndsClosesTheWindowOnceAndItsValuesReachTheSettings) {
  getMainConf().SetValueS("ShellVersion", "shell 2.1");
  Updater(
      "echo 'Checking http://127.0.0.1:8080/daily.cvd'\n"
      "echo 'Engine version: 1.0.7'\n"
      "echo 'Total virus records: 8712345'\n"
      "echo 'Last update: 2026-12-13 04:05:06'\n"
      "echo 'Update finished: daily.cvd (version 27123)'\n");
  PressUpdate();
  ASSERT_NE(UpdaterWndow, nullptr);
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(UpdaterWndow));
  EXPECT_TRUE(UpdateRunning());
  WaitForEnd();
  EXPECT_EQ(UpdaterWndow, nullptr);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(getMainConf().GetValueS("EngineVersion"), "1.0.7");
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 8712345);
  EXPECT_EQ(getMainConf().GetValueS("LastUpdate"), "2026-12-13 04:05:06");
  EXPECT_EQ(getMainConf().GetValueS("ShellVersion"), "shell 2.1");
  EXPECT_EQ(kxtest::StatusBarText(), "Update finished: daily.cvd (version 27123)");

  // Page 4 of the Options dialog shows them.
  on_OptionButton_clicked(nullptr, nullptr);
  ASSERT_NE(OptionsDialogXml(), nullptr);
  auto label = [](const char* name) {
    return std::string(gtk_label_get_text(GTK_LABEL(glade_xml_get_widget(OptionsDialogXml(), name))));
  };
  EXPECT_EQ(label("engine_ver_label"), "1.0.7");
  EXPECT_EQ(label("total_viruses_label"), "8712345");
  EXPECT_EQ(label("last_update_time_label"), "2026-12-13 04:05:06");
  EXPECT_EQ(label("shell_ver_label"), "shell 2.1");
}

// An Options dialog open during the update shows the new values at once, and its
// Apply does not bring the old ones back.
TEST_F(UpdaterWindowTest, AnOpenOptionsDialogTakesTheNewValues) {
  getMainConf().SetValueS("EngineVersion", "0.9");
  getMainConf().SetInt("TotalVirusRecord", 12);
  on_OptionButton_clicked(nullptr, nullptr);
  ASSERT_NE(OptionsDialogXml(), nullptr);
  auto label = [](const char* name) {
    return std::string(gtk_label_get_text(GTK_LABEL(glade_xml_get_widget(OptionsDialogXml(), name))));
  };
  ASSERT_EQ(label("engine_ver_label"), "0.9");
  Updater("echo 'Engine version: 1.0.7'\necho 'Total virus records: 44'\necho 'The virus bases are up to date'\n");
  PressUpdate();
  WaitForEnd();
  EXPECT_EQ(label("engine_ver_label"), "1.0.7");
  EXPECT_EQ(label("total_viruses_label"), "44");
  on_ApplySettingsButton_clicked(nullptr, nullptr);
  EXPECT_EQ(getMainConf().GetValueS("EngineVersion"), "1.0.7");
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 44);
}

TEST_F(UpdaterWindowTest, TheWindowPulsesAndShowsTheLatestLineWhileTheUpdaterRuns) {
  Updater(
      "echo 'Checking http://127.0.0.1:8080/ for new databases'\n"
      "printf 'Fetching daily.cvd from http://127.0.0.1:8080/daily.cvd \\033[1m\\351t\\351\\n'\n" +
      kWaitForRelease + "echo 'The virus bases are up to date'\n");
  PressUpdate();
  const std::string fetching = "Fetching daily.cvd from http://127.0.0.1:8080/daily.cvd \\x1b[1m\\xe9t\\xe9";
  ASSERT_TRUE(RunUntil([&] { return LineShown() == fetching; }, 10s)) << LineShown();
  GtkWidget* bar = InWindow("UpdaterProgressBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(GTK_PROGRESS(bar)->activity_mode) << "the bar does not pulse";
  const gint position = GTK_PROGRESS_BAR(bar)->activity_pos;
  RunUntil([] { return false; }, 400ms);
  EXPECT_NE(GTK_PROGRESS_BAR(bar)->activity_pos, position) << "the bar stands still";
  EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(InWindow("StopUpdaterButton")));
  EXPECT_TRUE(StackedAbove(UpdaterWndow, Main("KorvexScannerMainWindow")));
  if (const char* shots = std::getenv("KX_SCREENSHOT_DIR")) {
    gdk_window_process_all_updates();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/updater-window.png"));
  }
  Release();
  WaitForEnd();
  EXPECT_EQ(closes_, 1);
}

TEST_F(UpdaterWindowTest, StopEndsTheUpdaterAndItsChildAndClosesTheWindowOnce) {
  Updater(UpdaterWithChild());
  PressUpdate();
  ASSERT_TRUE(RunUntil([] { return Recorded("child") > 0 && LineShown() == "Fetching main.cvd"; }, 10s));
  const pid_t updater = Recorded("pid");
  const pid_t child = Recorded("child");
  GtkWidget* stop = InWindow("StopUpdaterButton");
  ASSERT_NE(stop, nullptr);
  gtk_button_clicked(GTK_BUTTON(stop));
  EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(stop));
  on_StopUpdaterButton_clicked(nullptr, nullptr);  // a second Stop while it ends
  WaitForEnd();
  EXPECT_TRUE(kxtest::WaitUntilGone(updater, 3s)) << "the updater outlived Stop";
  EXPECT_TRUE(kxtest::WaitUntilGone(child, 3s)) << "the updater's child outlived Stop";
  EXPECT_EQ(UpdaterWndow, nullptr);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(kxtest::StatusBarText(), "Update stopped");

  // Stop after the end does nothing, and the next update runs as any other.
  on_StopUpdaterButton_clicked(nullptr, nullptr);
  on_StopUpdaterButton_clicked(nullptr, nullptr);
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(closes_, 1);
  Updater("echo 'The virus bases are up to date'\n");
  PressUpdate();
  ASSERT_NE(UpdaterWndow, nullptr);
  WaitForEnd();
  EXPECT_EQ(closes_, 2);
  EXPECT_EQ(kxtest::StatusBarText(), "The virus bases are up to date");
}

// An updater deaf to the stop, and its child, are killed after a grace; until then
// the window stays, so no second update can start beside it.
TEST_F(UpdaterWindowTest, AnUpdaterThatIgnoresStopIsKilledAfterAGrace) {
  Updater(UpdaterWithChild("trap '' TERM\n"));
  PressUpdate();
  ASSERT_TRUE(RunUntil([] { return Recorded("child") > 0 && LineShown() == "Fetching main.cvd"; }, 10s));
  on_StopUpdaterButton_clicked(nullptr, nullptr);
  RunUntil([] { return false; }, 500ms);
  EXPECT_TRUE(UpdateRunning());
  EXPECT_NE(UpdaterWndow, nullptr);
  WaitForEnd(10s);
  EXPECT_TRUE(kxtest::WaitUntilGone(Recorded("pid"), 3s));
  EXPECT_TRUE(kxtest::WaitUntilGone(Recorded("child"), 3s));
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(kxtest::StatusBarText(), "Update stopped");
}

void PressEscape(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window->window));
  event->key.send_event = TRUE;
  event->key.keyval = GDK_Escape;
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

TEST_F(UpdaterWindowTest, ClosingTheWindowOrEscapeStopsTheUpdate) {
  const struct {
    const char* how;
    void (*act)(GtkWidget* window);
  } ways[] = {{"closing the window", [](GtkWidget* window) { kxtest::CloseWindow(window); }}, {"Escape", PressEscape}};
  int closes = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    unlink((kRecord + "pid").c_str());
    Updater("echo $$ > " + kRecord + "pid\necho 'Fetching main.cvd'\n" + kWaitForRelease);
    PressUpdate();
    ASSERT_TRUE(RunUntil([] { return Recorded("pid") > 0; }, 10s));
    way.act(UpdaterWndow);
    WaitForEnd();
    EXPECT_TRUE(kxtest::WaitUntilGone(Recorded("pid"), 3s));
    EXPECT_EQ(closes_, ++closes);
    EXPECT_EQ(kxtest::StatusBarText(), "Update stopped");
  }
}

TEST_F(UpdaterWindowTest, ASecondUpdateWhileOneRunsStartsNoOtherAndBringsTheWindowToTheFront) {
  Updater("echo $$ >> " + kRecord + "starts\necho 'Fetching main.cvd'\n" + kWaitForRelease +
          "echo 'Update finished: main.cvd'\n");
  PressUpdate();
  ASSERT_TRUE(RunUntil([] { return LineShown() == "Fetching main.cvd"; }, 10s));
  GtkWidget* const first = UpdaterWndow;
  GtkWidget* const main_window = Main("KorvexScannerMainWindow");

  // Behind the main window.
  gdk_window_lower(first->window);
  ASSERT_TRUE(StackedAbove(main_window, first));
  gtk_menu_item_activate(GTK_MENU_ITEM(Main("UpdateItem")));
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(UpdaterWndow, first);
  EXPECT_TRUE(StackedAbove(first, main_window)) << "the open window was not brought to the front";

  // Hidden away.
  gtk_widget_hide(first);
  PressUpdate();
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(UpdaterWndow, first);
  EXPECT_TRUE(GTK_WIDGET_MAPPED(first));

  Release();
  WaitForEnd();
  EXPECT_EQ(kxtest::SplitLines(kxtest::ReadFile(kRecord + "starts")).size(), 1u) << "a second updater was started";
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(kxtest::StatusBarText(), "Update finished: main.cvd");
}

TEST_F(UpdaterWindowTest, AMissingUpdaterClosesTheWindowAndSaysSo) {
  unlink(kx::UpdaterProgram);
  PressUpdate();
  ASSERT_NE(UpdaterWndow, nullptr);  // it comes up, and goes
  WaitForEnd();
  EXPECT_EQ(UpdaterWndow, nullptr);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(kxtest::StatusBarText(), "updater not found");
}

// A failed update says so with the updater's last line; values it did not report
// keep what the settings had.
TEST_F(UpdaterWindowTest, AFailingUpdaterShowsItsLastLine) {
  getMainConf().SetValueS("EngineVersion", "0.9");
  getMainConf().SetValueS("LastUpdate", "2026-01-01 00:00:00");
  const struct {
    std::string script;
    std::string status_bar;
  } cases[] = {
      {"echo 'Checking http://127.0.0.1:9/'\necho 'Update failed: cannot connect to 127.0.0.1 port 9'\nexit 1\n",
       "Update failed: cannot connect to 127.0.0.1 port 9"},
      {"echo 'Engine version: 1.0.7'\necho 'Update failed: daily.cvd failed its signature check'\nexit 1\n",
       "Update failed: daily.cvd failed its signature check"},
      {"echo 'mirror answered 404 for daily.cvd   '\nexit 2\n", "Update failed: mirror answered 404 for daily.cvd"},
      {"exit 4\n", "Update failed: the updater ended with status 4"},
      {"echo\nkill -SEGV $$\n", "Update failed: the updater was ended by signal 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Updater(c.script);
    PressUpdate();
    WaitForEnd();
    EXPECT_EQ(kxtest::StatusBarText(), c.status_bar);
    // The status bar may cut the line; a message tells it whole.
    std::vector<std::string> messages;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
      if (!GTK_IS_MESSAGE_DIALOG(at->data)) continue;
      gchar* secondary = nullptr;
      g_object_get(at->data, "secondary-text", &secondary, nullptr);
      messages.push_back(secondary != nullptr ? secondary : "");
      g_free(secondary);
      gtk_widget_destroy(GTK_WIDGET(at->data));
    }
    g_list_free(windows);
    EXPECT_EQ(messages, std::vector<std::string>{c.status_bar});
  }
  EXPECT_EQ(closes_, static_cast<int>(std::size(cases)));
  EXPECT_EQ(getMainConf().GetValueS("EngineVersion"), "1.0.7");
  EXPECT_EQ(getMainConf().GetValueS("LastUpdate"), "2026-01-01 00:00:00");

  // An updater that is there but cannot be run.
  ASSERT_EQ(chmod(kx::UpdaterProgram, 0644), 0);
  PressUpdate();
  WaitForEnd();
  const std::string status_bar = kxtest::StatusBarText();
  EXPECT_EQ(status_bar.rfind("Update failed: ", 0), 0u) << status_bar;
  EXPECT_NE(status_bar.find("Permission denied"), std::string::npos) << status_bar;
}

// Many lines before the values: the window keeps up, and the values are not lost
// among them.
TEST_F(UpdaterWindowTest, ValuesAfterAFloodOfLinesStillArrive) {
  Updater("i=0\nwhile [ $i -lt 50000 ]; do echo \"Checking part $i\"; i=$((i+1)); done\n"
          "echo 'Total virus records: 50000'\necho 'Update finished: 50000 parts'\n");
  PressUpdate();
  WaitForEnd(60s);
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 50000);
  EXPECT_EQ(kxtest::StatusBarText(), "Update finished: 50000 parts");
  EXPECT_EQ(closes_, 1);
}

// Leaving the program during an update ends the updater and whatever it started.
TEST_F(UpdaterWindowTest, LeavingTheProgramEndsTheUpdater) {
  const struct {
    std::string trap;
  } cases[] = {{""}, {"trap '' TERM\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trap);
    unlink((kRecord + "pid").c_str());
    unlink((kRecord + "child").c_str());
    Updater(UpdaterWithChild(c.trap));
    PressUpdate();
    ASSERT_TRUE(RunUntil([] { return Recorded("child") > 0; }, 10s));
    EndUpdateAtExit();
    EXPECT_TRUE(kxtest::WaitUntilGone(Recorded("pid"), 3s));
    EXPECT_TRUE(kxtest::WaitUntilGone(Recorded("child"), 3s));
    WaitForEnd();
  }
}

// The window and the failure texts are the program's own, in the user's language;
// the updater's lines are shown as it wrote them.
TEST(UpdaterWindowInGerman, TheWindowAndTheFailuresSpeakGerman) {
  kxtest::UseLanguage("de");
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);

  // The updater's own words read in German; its output stays as it wrote it.
  kxtest::WriteFile(kx::UpdaterProgram, "#!/bin/sh\necho 'Checking daily at database.clamav.net'\n" + kWaitForRelease);
  chmod(kx::UpdaterProgram, 0755);
  on_UpdateButton_clicked(nullptr, nullptr);
  ASSERT_NE(UpdaterWndow, nullptr);
  GladeXML* xml = glade_get_widget_tree(UpdaterWndow);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(UpdaterWndow)), "Die Virendatenbanken werden aktualisiert");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(glade_xml_get_widget(xml, "UpdaterHeadingLabel"))),
               "Der Aktualisierer bringt die Virendatenbanken auf den neuesten Stand. Sie können derweil weiterarbeiten.");
  GtkWidget* line = glade_xml_get_widget(xml, "UpdaterLineLabel");
  ASSERT_TRUE(kxtest::RunMainLoopUntil(
      [&] { return std::string(gtk_label_get_text(GTK_LABEL(line))) == "daily wird bei database.clamav.net abgefragt"; },
      10s))
      << gtk_label_get_text(GTK_LABEL(line));
  if (const char* shots = std::getenv("KX_SCREENSHOT_DIR")) {
    gdk_window_process_all_updates();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/updater-window-de.png"));
  }
  on_StopUpdaterButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 15s));
  EXPECT_EQ(kxtest::StatusBarText(), "Aktualisierung abgebrochen");

  unlink(kx::UpdaterProgram);
  on_UpdateButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 15s));
  EXPECT_EQ(kxtest::StatusBarText(), "Aktualisierer nicht gefunden");

  kxtest::WriteFile(kx::UpdaterProgram, "#!/bin/sh\necho 'mirror answered 404'\nexit 1\n");
  chmod(kx::UpdaterProgram, 0755);
  on_UpdateButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 15s));
  EXPECT_EQ(kxtest::StatusBarText(), "Aktualisierung fehlgeschlagen: mirror answered 404");

  kxtest::WriteFile(kx::UpdaterProgram,
                    "#!/bin/sh\necho 'daily: the disk is full; the old daily.cld stays in use'\n"
                    "echo 'Update failed: daily: the disk is full'\nexit 1\n");
  on_UpdateButton_clicked(nullptr, nullptr);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 15s));
  EXPECT_EQ(kxtest::StatusBarText(), "Aktualisierung fehlgeschlagen: daily: Der Datenträger ist voll");
}
