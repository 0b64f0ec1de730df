// The settings at start-up and at exit, with the program started as a user starts
// it (in the sandbox, on the test run's X display), and the Save command itself.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <thread>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "KxFileStruct.h"
#include "MainWindow.h"
#include "SettingsCommands.h"
#include "SystemPaths.h"
#include "TargetList.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

std::string Home() { return std::getenv("HOME"); }
std::string BaseDir() { return Home() + "/.korvex/"; }
std::string SettingsFile() { return BaseDir() + "korvex.ini"; }

const char kTitle[] = "; Korvex(R) Unix GUI scanner configuration file\n";

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  struct stat st;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string DefaultFileText() {
  const std::string path = kxtest::MakeTempDir("expected") + "/korvex.ini";
  EXPECT_TRUE(ConfHolder().CreateIniFile(path, ConfHolder::AllParts));
  return kxtest::ReadFile(path);
}

// The program with its main window on screen.
class Program {
 public:
  Program() {
    out_ = Home() + "/program.out";
    err_ = Home() + "/program.err";
    child_ = kxtest::Spawn({KX_PROGRAM_PATH}, out_, err_);
    window_ = kxtest::x11::WaitForWindow("Korvex Scanner", 20s);
    if (window_ == 0) child_.Kill();
  }
  ~Program() { child_.Kill(); }

  bool Started() const { return window_ != 0; }
  // Closes the main window as a window manager would; true when the program ended
  // by itself with status 0.
  bool Close() {
    if (!kxtest::x11::RequestClose(window_)) return false;
    int status = 0;
    if (!child_.Wait(10s, &status)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // The same for a program that had a settings file it could not read: it said so at
  // start in a message ("Korvex"), and at exit it says in another that the settings
  // cannot be saved. Each waits for an answer, given by closing it.
  bool CloseAnsweringMessages() {
    const unsigned long told_at_start = kxtest::x11::WaitForWindow("Korvex", 30s);
    if (told_at_start == 0 || !kxtest::x11::RequestClose(told_at_start)) return false;
    std::this_thread::sleep_for(500ms);
    if (!kxtest::x11::RequestClose(window_)) return false;
    const unsigned long told_at_exit = kxtest::x11::WaitForWindow("Korvex", 30s);
    if (told_at_exit == 0 || !kxtest::x11::RequestClose(told_at_exit)) return false;
    int status = 0;
    if (!child_.Wait(30s, &status)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string Out() const { return kxtest::ReadFile(out_); }
  std::string Err() const { return kxtest::ReadFile(err_); }

 private:
  std::string out_, err_;
  kxtest::Child child_;
  unsigned long window_ = 0;
};

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : kxtest::SplitLines(text))
    if (l == line) return true;
  return false;
}

TEST(SettingsStartUp, FirstStartWithoutScannerFileMakesTheTreeAndWritesTheDefaults) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the suite under Xvfb";
  Program program;
  ASSERT_TRUE(program.Started()) << program.Err();
  ASSERT_TRUE(WaitForFile(SettingsFile(), 10s));
  EXPECT_EQ(kxtest::ReadFile(SettingsFile()), DefaultFileText());
  EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
  for (const char* dir : {"temp", "local-bases", "logs", "update", "local-lib"}) {
    struct stat st;
    EXPECT_EQ(stat((BaseDir() + dir).c_str(), &st), 0) << dir;
  }
  EXPECT_TRUE(program.Close()) << program.Err();
  // Saved again at exit (the default asks for it), still owner-only.
  EXPECT_EQ(kxtest::ReadFile(SettingsFile()).rfind(kTitle, 0), 0u);
  EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
}

TEST(SettingsStartUp, FirstStartImportsTheScannerFileAndLinksItsLocations) {
  kxtest::WriteFile(kx::ScannerIniFile,
                    "[Scanner]\n"
                    "EnginePath = \"/opt/korvex/engine/korvex32.dll\"\n"
                    "VirusBase = \"/var/korvex/bases/*.vdb\"\n"
                    "MaxArchiveLevel = 4\n"
                    "[Updater]\n"
                    "KvlFile = \"/var/korvex/bases/update.kvl\"\n");
  kxtest::WriteFile("/opt/korvex/engine/korvex32.dll", "engine");
  kxtest::WriteFile("/var/korvex/bases/daily.vdb", "daily");
  kxtest::WriteFile("/var/korvex/bases/MAIN.VDB", "not named by the scanner's masks");
  kxtest::WriteFile("/var/korvex/bases/update.kvl", "kvl");

  Program program;
  ASSERT_TRUE(program.Started()) << program.Err();
  ASSERT_TRUE(WaitForFile(SettingsFile(), 10s));
  const std::string text = kxtest::ReadFile(SettingsFile());
  EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
  EXPECT_TRUE(HasLine(text, "GUI_OrigLibDll = \"/opt/korvex/engine/*.dll\"")) << text;
  EXPECT_TRUE(HasLine(text, "GUI_OrigVirusBase = \"/var/korvex/bases/*.vdb\"")) << text;
  EXPECT_TRUE(HasLine(text, "EnginePath = \"" + BaseDir() + "local-lib/korvex32.dll\"")) << text;
  EXPECT_TRUE(HasLine(text, "MaxArchiveLevel = 4")) << text;

  // The tree is repaired once more at the end of start-up, with the imported masks.
  char target[256] = {};
  ASSERT_TRUE(program.Close()) << program.Err();
  ASSERT_GT(readlink((BaseDir() + "local-lib/korvex32.dll").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/opt/korvex/engine/korvex32.dll");
  struct stat st;
  EXPECT_EQ(lstat((BaseDir() + "local-bases/daily.vdb").c_str(), &st), 0);
  EXPECT_EQ(lstat((BaseDir() + "local-bases/update.kvl").c_str(), &st), 0);
}

class SavingAtExit : public ::testing::TestWithParam<bool> {};

TEST_P(SavingAtExit, ClosingTheWindowSavesOnlyWhenAsked) {
  const bool autosave = GetParam();
  const std::string original = std::string("[Version]\nVERSION = 2.1\n[GUI]\nGUI_AutoSaveSettingsAtExit = ") +
                               (autosave ? "Yes" : "No") + "\nGUI_FastMode = Yes\n";
  kxtest::WriteFile(SettingsFile(), original);
  ASSERT_EQ(chmod(SettingsFile().c_str(), 0644), 0);

  Program program;
  ASSERT_TRUE(program.Started()) << program.Err();
  // Loading an existing file of the current version writes nothing.
  EXPECT_EQ(kxtest::ReadFile(SettingsFile()), original);
  ASSERT_TRUE(program.Close()) << program.Err();

  const std::string after = kxtest::ReadFile(SettingsFile());
  if (autosave) {
    EXPECT_EQ(after.rfind(kTitle, 0), 0u) << after;
    EXPECT_TRUE(HasLine(after, "GUI_FastMode = Yes")) << after;
    EXPECT_TRUE(HasLine(after, "GUI_AutoSaveSettingsAtExit = Yes")) << after;
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
  } else {
    EXPECT_EQ(after, original);
    EXPECT_EQ(ModeOf(SettingsFile()), 0644u);
  }
}

INSTANTIATE_TEST_SUITE_P(AutoSave, SavingAtExit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Yes" : "No"; });

TEST(SettingsStartUp, UnreadableSettingsFileIsReportedAndTheProgramRuns) {
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(SettingsFile().c_str(), 0700), 0);  // a directory where the file should be
  Program program;
  ASSERT_TRUE(program.Started()) << program.Err();
  ASSERT_TRUE(program.CloseAnsweringMessages()) << program.Err();
  EXPECT_TRUE(HasLine(program.Out(), "Can not read " + SettingsFile() + ". Use default settings!")) << program.Out();
  // Saving at exit cannot replace a directory; it says so and nothing is lost.
  EXPECT_NE(program.Err().find("Can not write " + SettingsFile()), std::string::npos) << program.Err();
  struct stat st;
  ASSERT_EQ(stat(SettingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(SettingsStartUp, TargetWhoseNameHoldsACommaIsStillScannedAfterARestart) {
  for (const char* name : {"Smith, John", "plain", "a, b, c"})
    ASSERT_EQ(mkdir((std::string(kx::WinDir) + name).c_str(), 0755), 0) << name;
  {
    // The first start lists the entries of /win/ and saves them at exit.
    Program first;
    ASSERT_TRUE(first.Started()) << first.Err();
    ASSERT_TRUE(first.Close()) << first.Err();
  }
  ASSERT_NE(kxtest::ReadFile(SettingsFile()).find("\"/win/Smith, John\""), std::string::npos);

  // The restart, in this process so that its target list can be looked at: every
  // folder is listed under its own name, checked for the next check.
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  std::deque<std::string> checked;
  GtkTreeView2FileList(GetFileView(), checked);
  EXPECT_EQ(std::multiset<std::string>(checked.begin(), checked.end()),
            (std::multiset<std::string>{"Smith, John", "plain", "a, b, c"}));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GetFileView()), nullptr), 3);
}

// A settings file edited by hand: a line that cannot be read is named in the
// start-up message, and the settings on the lines after it are used.
TEST(SettingsStartUp, ALineThatCannotBeReadIsNamedAndTheRestIsUsed) {
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  std::string text = DefaultFileText();
  const auto replace = [&text](const std::string& line, const std::string& by) {
    ASSERT_NE(text.find(line), std::string::npos) << line;
    text.replace(text.find(line), line.size(), by);
  };
  replace("InfectedFiles = Report\n", "ScanPriority [0]\nInfectedFiles=Delete\n");
  replace("ProxyPassword = \n", "ProxyPassword = correct horse battery staple\n");
  kxtest::WriteFile(SettingsFile(), text);
  chmod(SettingsFile().c_str(), 0600);
  std::size_t stray_line = 1;
  for (std::size_t at = 0; at < text.find("ScanPriority [0]"); ++at) stray_line += text[at] == '\n';

  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  std::string message;
  kxtest::RunMainLoopUntil(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (!GTK_IS_MESSAGE_DIALOG(item->data) || !GTK_WIDGET_VISIBLE(GTK_WIDGET(item->data))) continue;
          gchar* shown = nullptr;
          g_object_get(item->data, "text", &shown, nullptr);
          message = shown != nullptr ? shown : "";
          g_free(shown);
          gtk_widget_destroy(GTK_WIDGET(item->data));
        }
        g_list_free(windows);
        return !message.empty();
      },
      10s);
  EXPECT_NE(message.find(SettingsFile()), std::string::npos) << message;
  EXPECT_NE(message.find("line " + std::to_string(stray_line) + ": ScanPriority [0]"), std::string::npos) << message;
  EXPECT_EQ(getMainConf().GetValueS("InfectedFiles"), "Delete");
  EXPECT_EQ(getMainConf().GetValueS("UD_ProxyPassword"), "correct horse battery staple");
}

// --- The handlers themselves -------------------------------------------------------

TEST(SaveCommand, WritesTheMainStoreToItsSettingsFile) {
  ConfHolder& store = getMainConf();
  const std::string file = kxtest::MakeTempDir() + "/saved.ini";
  store.SetValueS("GUI_MyIniFileName", file);
  store.SetValueS("GUI_CheckMode", "Fast");
  EXPECT_EQ(on_SaveSettings_clicked(nullptr, nullptr), 0);
  const std::string expected = kxtest::MakeTempDir() + "/expected.ini";
  ASSERT_TRUE(store.CreateIniFile(expected, ConfHolder::AllParts));
  EXPECT_EQ(kxtest::ReadFile(file), kxtest::ReadFile(expected));
  EXPECT_TRUE(HasLine(kxtest::ReadFile(file), "GUI_CheckMode = Fast"));
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(SaveCommand, FailureIsReportedOnStandardError) {
  ConfHolder& store = getMainConf();
  const std::string file = kxtest::MakeTempDir() + "/no/such/dir/saved.ini";
  store.SetValueS("GUI_MyIniFileName", file);
  kxtest::CaptureFd err(2);
  EXPECT_EQ(on_SaveSettings_clicked(nullptr, nullptr), 0);
  EXPECT_EQ(err.Stop(), "Can not write " + file + ": the settings were not saved\n");
}

TEST(SaveCommand, WindowCloseHandlerSavesOnlyWhenAskedAndLetsTheWindowClose) {
  ConfHolder& store = getMainConf();
  const std::string dir = kxtest::MakeTempDir();
  for (const bool autosave : {false, true}) {
    const std::string file = dir + (autosave ? "/yes.ini" : "/no.ini");
    store.SetValueS("GUI_MyIniFileName", file);
    store.SetBool("GUI_AutoSaveSettingsAtExit", autosave);
    EXPECT_EQ(on_KorvexScannerMainWindow_toggled(nullptr, nullptr, nullptr), FALSE);
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st) == 0, autosave) << file;
  }
}

TEST(SaveCommand, SavingAtExitLeavesASettingsFileTheUserMayNotWrite) {
  // What a user who is not root met: a settings file that cannot be read is
  // reported, and the save at exit then put the defaults in its place; a read-only
  // one was rewritten at every exit. Start-up's loading and the window's close
  // handler run here as that user.
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool readable;
  };
  const Case cases[] = {
      {"file without any access", kxtest::kNobody, 0000, false},
      {"another user's file", 0, 0600, false},
      {"read-only file", kxtest::kNobody, 0444, true},
  };
  const std::string text = "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = kxtest::MakeTempDir("home");
    const std::string file = home + "/.korvex/korvex.ini";
    kxtest::WriteFile(file, text);
    for (const std::string& dir : {home, home + "/.korvex"})
      ASSERT_EQ(chown(dir.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
    ASSERT_EQ(chown(file.c_str(), c.owner, c.owner == 0 ? 0 : kxtest::kNoGroup), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);

    const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
      setenv("HOME", home.c_str(), 1);
      ConfHolder& store = getMainConf();
      store = ConfHolder();
      kxtest::CaptureFd out(1);
      kxtest::CaptureFd err(2);
      store.SetAllVariablesFromIniFile(nullptr);
      KxFileStruct::MakeMyDirStruct();
      on_KorvexScannerMainWindow_toggled(nullptr, nullptr, nullptr);
      const std::string errors = err.Stop();
      return out.Stop() + errors + "GUI_FastMode " + (store.GetBool("GUI_FastMode") ? "Yes" : "No");
    });
    const std::string expected = (c.readable ? "" : "Can not read " + file + ". Use default settings!\n") +
                                 "Can not write " + file + ": the settings were not saved\n" + "GUI_FastMode " +
                                 (c.readable ? "Yes" : "No");
    EXPECT_EQ(result, expected);
    EXPECT_EQ(kxtest::ReadFile(file), text);
    EXPECT_EQ(ModeOf(file), c.mode);
  }
}

TEST(SaveCommand, SavingAtExitWithoutAHomeKeepsOutOfATreeAnotherUserMade) {
  // A user with neither HOME nor a password entry keeps the tree in /tmp. Another
  // user made it first, with a link as the settings file to the user's own file.
  const uid_t stranger = 4242;
  ASSERT_EQ(getpwuid(stranger), nullptr) << "pick a user id without a password entry";
  kxtest::WriteFile("/tmp/victim/own.txt", "mine\n");
  ASSERT_EQ(chown("/tmp/victim", stranger, stranger), 0);
  ASSERT_EQ(chown("/tmp/victim/own.txt", stranger, stranger), 0);
  ASSERT_EQ(mkdir("/tmp/.korvex", 0777), 0);
  ASSERT_EQ(chmod("/tmp/.korvex", 0777), 0);
  ASSERT_EQ(chown("/tmp/.korvex", kxtest::kNobody, kxtest::kNoGroup), 0);
  ASSERT_EQ(symlink("/tmp/victim/own.txt", "/tmp/.korvex/korvex.ini"), 0);
  ASSERT_EQ(lchown("/tmp/.korvex/korvex.ini", kxtest::kNobody, kxtest::kNoGroup), 0);

  const std::string errors = kxtest::RunAsUser(stranger, stranger, [] {
    unsetenv("HOME");
    ConfHolder& store = getMainConf();
    store = ConfHolder();
    kxtest::CaptureFd err(2);
    store.SetAllVariablesFromIniFile(nullptr);
    KxFileStruct::MakeMyDirStruct();
    on_KorvexScannerMainWindow_toggled(nullptr, nullptr, nullptr);
    return err.Stop();
  });
  EXPECT_NE(errors.find("Can not write /tmp//.korvex/korvex.ini: the settings were not saved\n"), std::string::npos)
      << errors;
  EXPECT_EQ(kxtest::ReadFile("/tmp/victim/own.txt"), "mine\n");
  EXPECT_EQ(kxtest::DirectoryEntries("/tmp/.korvex"), std::set<std::string>{"korvex.ini"});
}

}  // namespace
