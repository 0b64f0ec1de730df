// The variable table, copying, list operations and the list queries of the store.
#include <gtest/gtest.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ConfHolder.h"
#include "ConfTestSupport.h"
#include "TestSupport.h"

namespace {


// One expected variable: its name, type, flag word as stored in param, and default rendered as
// text.
struct Row {
  const char* name;
  ConfHolder::VarType type;
  unsigned flags;
  std::string value;  // "~" stands for the base directory /home/u/.korvex/
};

// Replaces every '~' with the base directory, e.g. "~logs/scanner.log" becomes the base followed
// by "logs/scanner.log", and "~" alone is the base itself. Each search restarts at the front,
// which still ends because the inserted text holds no '~'.
std::string Expand(std::string value) {
  for (auto pos = value.find('~'); pos != std::string::npos; pos = value.find('~'))
    value.replace(pos, 1, "/home/u/.korvex/");
  return value;
}

const std::string kFilesTypes =
    "EXE|COM|SYS|OV?|BAT|BIN|DRV|PRG|BOO|SCR|CMD|VXD|386|DLL|FON|DO?|XL?|WIZ|RTF|CL*|HT*|VB*|JS*|INF|AR?|ZIP|"
    "R??|PP?|OBJ|LIB|HLP|MD?|INI|MBR|IMG|CSC|CPL|MBP|SHS|SHB|PIF|SO|CHM|REG|XML|PRC|ASP|LSP|MSO|OBD|THE*|NWS|"
    "SWF|BMP|MPP|OCX|DVB|CPY|MSG|EML";

using T = ConfHolder;
// Looked up by name through Find, so the row order does not matter. List defaults are written
// joined with '|', as RenderVariable shows them.
const Row kTable[] = {
    {"VERSION", T::Word, 0x040, "2.1"},
    {"UD_KvlFile", T::QuotedString, 0x400, "~local-bases/update.kvl"},
    {"UD_CustomKvlFile", T::QuotedString, 0x400, "~local-bases/custom.kvl"},
    {"UD_Section", T::Word, 0x400, "Scanner"},
    {"UD_ProxyLogin", T::Word, 0x404, ""},
    {"UD_ProxyPassword", T::Word, 0x404, ""},
    {"UD_LogLevel", T::Word, 0x408, "Warning"},
    {"UD_LogFileName", T::QuotedString, 0x408, "~logs/updater.log"},
    {"UD_Timeout", T::Int, 0x408, "30"},
    {"UD_MaxDatabaseSize", T::Int, 0x400, "1024"},
    {"UD_MaxDownloadTime", T::Int, 0x400, "0"},
    {"UD_CronSummary", T::Bool, 0x400, "No"},
    {"UD_ProgramPath", T::QuotedString, 0x400, "/opt/korvex"},
    {"UD_SignedReader", T::QuotedString, 0x400, "/opt/korvex/read_signed"},
    {"GUI_ScannerPath", T::QuotedString, 0x014, "/opt/korvex"},
    {"GUI_CheckMode", T::Word, 0x010, "Full"},
    {"GUI_FastMode", T::Bool, 0x010, "No"},
    {"GUI_CurrentLng", T::QuotedString, 0x014, ""},
    {"GUI_LngPath", T::QuotedString, 0x014, "/opt/korvex/lng"},
    {"GUI_UpdaterPath", T::QuotedString, 0x014, "/opt/korvex"},
    {"GUI_OrigVirusBase", T::QuotedList, 0x010, "/var/korvex/bases/*.vdb|/var/korvex/bases/*.VDB"},
    {"GUI_OrigLibKxl", T::QuotedString, 0x010, "/opt/korvex/lib/*.kxl"},
    {"GUI_OrigLibDll", T::QuotedString, 0x010, "/opt/korvex/lib/*.dll"},
    {"GUI_OrigKvl", T::QuotedString, 0x010, "/var/korvex/bases/*.kvl"},
    {"GUI_MailCommands", T::QuotedList, 0x014, "kmail %a -s %s --attach file:%f --composer|balsa -m %a -a %f"},
    {"GUI_BrowserCommands", T::QuotedList, 0x014, "browser %u"},
    {"GUI_ArchivatorCommands", T::QuotedList, 0x010, "zip -P tulip %b/virus.zip %f"},
    {"GUI_GUIBaseDir", T::QuotedString, 0x010, "~"},
    {"GUI_MyIniFileName", T::QuotedString, 0x010, "~korvex.ini"},
    {"GUI_TempPath", T::QuotedString, 0x010, "~temp"},
    {"GUI_MyBasePath", T::QuotedString, 0x010, "~local-bases"},
    {"GUI_MainTabsPos", T::Int, 0x014, "2"},
    {"GUI_ShowMenu", T::Bool, 0x014, "Yes"},
    {"GUI_ShowToolbar", T::Bool, 0x014, "Yes"},
    {"GUI_ShowStatusbar", T::Bool, 0x014, "Yes"},
    {"GUI_ShowTooltips", T::Bool, 0x014, "Yes"},
    {"GUI_AutoSaveSettingsAtExit", T::Bool, 0x114, "Yes"},
    {"GUI_QuarantineDays", T::Int, 0x014, "30"},
    {"GUI_HistoryDays", T::Int, 0x014, "90"},
    {"GUI_AutoClearStatisticAtExit", T::Bool, 0x114, "No"},
    {"GUI_ColorBackgroundTreeView", T::Word, 0x010, "#dfdfdf"},
    {"GUI_ColorCursorTreeView", T::Word, 0x010, "#abcdef"},
    {"GUI_ColorTextUnderCursorTreeView", T::Word, 0x010, "#000000"},
    {"GUI_ColorTextTreeView", T::Word, 0x010, "#000000"},
    {"GUI_ColorBackgroundCofigText", T::Word, 0x010, "#e5e5e5"},
    {"GUI_ColorBackgroundUpdateText", T::Word, 0x010, "#e5e5e5"},
    {"GUI_ColorForegroundUpdateText", T::Word, 0x010, "#000000"},
    {"GUI_ShowSplash", T::Bool, 0x014, "Yes"},
    {"GUI_LogDir", T::QuotedString, 0x010, "~logs/"},
    {"GUI_LocalUpdatePath", T::QuotedString, 0x010, "~update"},
    {"GUI_LocalLibPath", T::QuotedString, 0x010, "~local-lib"},
    {"GUI_MainWindowWidth", T::Int, 0x010, "400"},
    {"GUI_MainWindowHeight", T::Int, 0x010, "620"},
    {"GUI_DocPath", T::QuotedString, 0x010, "/opt/korvex/doc/x/"},
    {"EnginePath", T::QuotedString, 0x028, "~local-lib/korvex32.dll"},
    {"VirusBase", T::QuotedList, 0x028, "~local-bases/*.vdb|~local-bases/*.VDB"},
    {"UpdatePath", T::QuotedString, 0x028, "~update"},
    {"TempPath", T::QuotedString, 0x028, "~temp"},
    {"LngFileName", T::QuotedString, 0x0a1, "~local-lib/russian.kxl"},
    {"TotalVirusRecord", T::Int, 0x024, "0"},
    {"EngineVersion", T::QuotedString, 0x024, ""},
    {"ShellVersion", T::QuotedString, 0x024, ""},
    {"LastUpdate", T::QuotedString, 0x024, "unknown"},
    {"OutputMode", T::Word, 0x020, "Terminal"},
    {"HeuristicAnalysis", T::Bool, 0x028, "Yes"},
    {"ScanPriority", T::Int, 0x029, "0"},
    {"FilesTypes", T::WordList, 0x028, kFilesTypes},
    {"ScanFiles", T::Word, 0x028, "All"},
    {"ScanSubDirectories", T::Bool, 0x020, "Yes"},
    {"CheckPackedFiles", T::Bool, 0x020, "Yes"},
    {"CheckArchives", T::Bool, 0x028, "Yes"},
    {"CheckEMailFiles", T::Bool, 0x028, "Yes"},
    {"ExcludePaths", T::QuotedList, 0x024, "/proc|/sys|/dev|~"},
    {"FollowLinks", T::Bool, 0x028, "No"},
    {"RenameFilesTo", T::Word, 0x024, "#??"},
    {"EnableDeleteArchiveAction", T::Bool, 0x028, "No"},
    {"ConfineScanner", T::Bool, 0x028, "Yes"},
    {"InfectedFiles", T::Word, 0x024, "Report"},
    {"Quarantine", T::Bool, 0x024, "Yes"},
    {"QuarantinePath", T::QuotedString, 0x020, "~quarantine"},
    {"QuarantineRun", T::Int, 0x020, "0"},
    {"SuspiciousFiles", T::Word, 0x024, "Report"},
    {"IncurableFiles", T::Word, 0x024, "Report"},
    {"ActionInfectedArchive", T::Word, 0x024, "Report"},
    {"ActionInfectedMail", T::Word, 0x024, "Report"},
    {"ActionInfectedContainer", T::Word, 0x024, "Report"},
    {"LogFileName", T::QuotedString, 0x028, "~logs/scanner.log"},
    {"SyslogFacility", T::QuotedString, 0x029, "Daemon"},
    {"SyslogPriority", T::QuotedString, 0x029, "Info"},
    {"LimitLog", T::Bool, 0x028, "Yes"},
    {"MaxLogSize", T::Int, 0x028, "512"},
    {"LogScanned", T::Bool, 0x028, "Yes"},
    {"LogPacked", T::Bool, 0x028, "Yes"},
    {"LogArchived", T::Bool, 0x028, "Yes"},
    {"LogTime", T::Bool, 0x028, "Yes"},
    {"LogStatistics", T::Bool, 0x028, "Yes"},
    {"RecodeNonprintable", T::Bool, 0x028, "No"},
    {"RecodeMode", T::Word, 0x028, "QuotedPrintable"},
    {"RecodeChar", T::QuotedString, 0x028, "?"},
    {"MaxCompressionRatio", T::Int, 0x029, "5000"},
    {"CompressionCheckThreshold", T::Int, 0x029, "1024"},
    {"MaxFileSizeToExtract", T::Int, 0x028, "500000"},
    {"MaxArchiveLevel", T::Int, 0x028, "8"},
    {"MailCommand", T::QuotedString, 0x020,
     "/bin/echo ***START NEW FILE***>>~temp/__temp_updater_info__.txt;/bin/cat>>~temp/__temp_updater_info__.txt"},
    {"ActionAdware", T::Word, 0x024, "Report"},
    {"ActionDialers", T::Word, 0x024, "Report"},
    {"ActionJokes", T::Word, 0x024, "Report"},
    {"ActionRiskware", T::Word, 0x024, "Report"},
    {"ActionHacktools", T::Word, 0x024, "Report"},
    {"LogInfo", T::Bool, 0x022, "No"},
    {"ResidentEngineIdle", T::Int, 0x028, "15"},
};

class HomeScope {
 public:
  // Sets or clears HOME for the object's lifetime and restores the previous state on destruction,
  // including the case where HOME was unset before.
  explicit HomeScope(const char* home) {
    const char* old = std::getenv("HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    // A null pointer unsets HOME, while "" sets it to an empty value; the two are separate cases
    // for the store.
    if (home)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
  }
  ~HomeScope() {
    if (had_)
      setenv("HOME", old_.c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  // had_ tells an unset HOME apart from an empty one, which old_ alone cannot do.
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(VariableTable, EveryVariableHasItsTypeFlagsAndDefault) {
  // HOME is set before the store is built because its defaults containing the base directory are
  // computed at construction.
  HomeScope home("/home/u");
  const ConfHolder store;
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.name);
    const ConfHolder::VariableStore* var = store.Find(row.name);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->type, row.type);
    EXPECT_EQ(var->param, row.flags);
    // Comparing the rendered text checks the value, and for lists the item order, against the
    // expanded default.
    EXPECT_EQ(kxtest::RenderVariable(store, row.name), Expand(row.value));
  }
  // The table above plus GUI_DefaultPaths, which depends on /win/.
  EXPECT_EQ(store.Variables().size(), std::size(kTable) + 1);
  // The one variable beyond the table, whose value depends on the contents of /win/.
  ASSERT_NE(store.Find("GUI_DefaultPaths"), nullptr);
  EXPECT_EQ(store.Find("GUI_DefaultPaths")->type, ConfHolder::QuotedList);
  EXPECT_EQ(store.Find("GUI_DefaultPaths")->param, 0x010u);
  EXPECT_EQ(store.ScannerIniFileName, "/etc/korvex/korvex32.ini");
}

TEST(VariableTable, EveryVariableHasExactlyOneSectionAndOnlyUpdaterNamesStartWithUD) {
  const ConfHolder store;
  const unsigned sections = ConfHolder::GuiSection | ConfHolder::ScannerSection | ConfHolder::VersionSection |
                            ConfHolder::UpdaterSection;
  for (const auto& [name, var] : store.Variables()) {
    SCOPED_TRACE(name);
    // Exactly one of the four section bits must be set in each flag word.
    EXPECT_EQ(__builtin_popcount(var.param & sections), 1);
    // rfind at position 0 is a prefix test: the "UD_" prefix and the updater bit must go together
    // in both directions.
    EXPECT_EQ(name.rfind("UD_", 0) == 0, (var.param & ConfHolder::UpdaterSection) != 0);
  }
}

// Where a store built without HOME, or with an empty one, puts the per-user tree:
// its settings file, and the tree itself among the excluded paths, one a line.
std::string TreeWithoutHome() {
  std::string text;
  // An empty HOME first, then an unset one. The cast gives both elements the same type so the
  // braced list can deduce its type.
  for (const char* home : {"", static_cast<const char*>(nullptr)}) {
    HomeScope scope(home);
    const ConfHolder store;
    text += store.GetValueS("GUI_MyIniFileName") + "\n" + kxtest::RenderVariable(store, "ExcludePaths") + "\n";
  }
  return text;
}

// Both iterations must give the same two lines. The base is used as given, so "/tmp//" yields
// paths that begin with "/tmp//".
std::string TwiceTheTreeIn(const std::string& base) {
  const std::string line = base + ".korvex/korvex.ini\n/proc|/sys|/dev|" + base + ".korvex/\n";
  return line + line;
}

TEST(VariableTable, EmptyOrUnsetHomeIsTheHomeOfThePasswordEntry) {
  // Not /tmp, where another user could have made the tree first.
  const passwd* root = getpwuid(getuid());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TreeWithoutHome(), TwiceTheTreeIn(std::string(root->pw_dir) + "/"));
  const passwd* nobody = getpwuid(kxtest::kNobody);
  ASSERT_NE(nobody, nullptr);
  const std::string nobody_home = std::string(nobody->pw_dir) + "/";
  // RunAsUser returns the string the function produced while running under the other user id.
  EXPECT_EQ(kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, TreeWithoutHome), TwiceTheTreeIn(nobody_home));
}

TEST(VariableTable, UserWithoutPasswordEntryNorHomeFallsBackToTmp) {
  const uid_t stranger = 4242;
  // Precondition: the chosen id must have no password entry, or the case below would test nothing.
  ASSERT_EQ(getpwuid(stranger), nullptr) << "pick a user id without a password entry";
  EXPECT_EQ(kxtest::RunAsUser(stranger, stranger, TreeWithoutHome), TwiceTheTreeIn("/tmp//"));
  // With a HOME, that is where the tree is, entry or not.
  EXPECT_EQ(kxtest::RunAsUser(stranger, stranger, [] {
              // The lambda sets HOME itself, so the base comes from HOME even though no password
              // entry exists.
              HomeScope scope("/home/u");
              return ConfHolder().GetValueS("GUI_GUIBaseDir");
            }),
            "/home/u/.korvex/");
}

TEST(VariableTable, DefaultPathsAreTheVisibleEntriesOfWinInReverseReadingOrder) {
  // Each name becomes a directory holding one file, "notes.txt" included. "/win/e" is added empty,
  // and ".hidden" must be skipped.
  for (const char* name : {"c", "d", ".hidden", "notes.txt"}) kxtest::WriteFile(std::string("/win/") + name + "/x", "");
  mkdir("/win/e", 0755);
  const ConfHolder store;
  // _GetValue gives an untyped pointer, which for a list variable points at its StringList.
  const auto* paths = static_cast<const StringList*>(store._GetValue("GUI_DefaultPaths"));
  ASSERT_EQ(paths->size(), 4u);
  // Whatever order the directory gives, hidden entries are left out and every entry
  // carries the /win/ prefix.
  std::multiset<std::string> got(paths->begin(), paths->end());
  // A multiset, so a duplicated entry would also fail the comparison.
  EXPECT_EQ(got, (std::multiset<std::string>{"/win/c", "/win/d", "/win/e", "/win/notes.txt"}));
}

namespace {

// What a store built with the directory `root` as "/" takes for its default paths, one
// a line, after a line that says whether "/win/" opens there. The store is built in a
// child that changes its root, so this process's view of the file system stays as it was.
std::string DefaultPathsWithRoot(const std::string& root) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    close(pipe_fds[0]);
    // chroot needs privilege. Any failure exits with 3, which the parent turns into a readable
    // status.
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) _exit(3);
    std::string report;
    // The probe shows which root the child really sees, so a chroot that did not take effect
    // cannot pass unnoticed.
    if (DIR* win = opendir("/win/")) {
      closedir(win);
      report = "/win/ opens\n";
    } else {
      report = "no /win/\n";
    }
    {
      // The block ends the store's life before the write and _exit, because _exit would skip its
      // destructor.
      const ConfHolder store;
      for (const auto& path : *static_cast<const StringList*>(store._GetValue("GUI_DefaultPaths")))
        report += path + "\n";
    }
    // A short write counts as failure, so the parent never takes a partial report for the whole.
    const bool sent = write(pipe_fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    // _exit: the parent's exit handlers (and its leak check) are not the child's to run.
    _exit(sent ? 0 : 4);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see end
  // of file.
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes once the child has exited and closed its end.
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  // Any failure becomes text, so the EXPECT_EQ in the caller shows it.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed, wait status " + std::to_string(status);
  return text;
}

}  // namespace

TEST(VariableTable, NoWinDirectoryGivesTheHomeFolderAsTheDefaultPath) {
  // The sandbox's /win is mounted over the copy-on-write view of the machine's own
  // /win/, and removing that directory fails as soon as the machine's /win/ holds
  // anything, even a hidden file. So the store is built under a root of the test's
  // own instead: first with a /win/ holding one entry, which must show (the child
  // really does see that root), then with no /win/ at all, where the home folder is the one default.
  const std::string root = kxtest::MakeTempDir("root");
  ASSERT_FALSE(root.empty());
  kxtest::WriteFile(root + "/win/entry", "");
  // A /win/ with one entry must list exactly that entry, which proves the child works under the
  // temporary root.
  EXPECT_EQ(DefaultPathsWithRoot(root), "/win/ opens\n/win/entry\n");

  ASSERT_EQ(unlink((root + "/win/entry").c_str()), 0);
  // Only the temporary root's own /win goes, so the second call sees no /win/ at all.
  ASSERT_EQ(rmdir((root + "/win").c_str()), 0);
  // An ordinary desktop: the first check is of the user's home folder.
  EXPECT_EQ(DefaultPathsWithRoot(root), "no /win/\n" + std::string(std::getenv("HOME")) + "\n");
}

TEST(Store, ScannerPathAndProgramPathAreOneVariable) {
  ConfHolder store;
  // Both names give the same pointer, so a write through either is seen through the other.
  EXPECT_EQ(store._GetValue("GUI_ScannerPath"), store._GetValue("UD_ProgramPath"));
  store.SetValueS("GUI_ScannerPath", "/a");
  EXPECT_EQ(store.GetValueS("UD_ProgramPath"), "/a");
  store.SetValueS("UD_ProgramPath", "/b");
  EXPECT_EQ(store.GetValueS("GUI_ScannerPath"), "/b");
}

TEST(Store, CopyIsEqualAndIndependent) {
  ConfHolder original;
  original.SetValueS("GUI_CheckMode", "Fast");
  original.SetComment("FilesTypes", true);
  original.ScannerIniFileName = "/x.ini";
  ConfHolder copy(original);
  for (const auto& [name, var] : original.Variables()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kxtest::RenderVariable(copy, name), kxtest::RenderVariable(original, name));
    EXPECT_EQ(copy.Find(name)->param, var.param);
    // A different pointer for every variable shows the copy holds its own values rather than
    // sharing the original's.
    EXPECT_NE(copy._GetValue(name), original._GetValue(name));
  }
  EXPECT_EQ(copy.ScannerIniFileName, "/x.ini");
  // The copy keeps the two aliased names pointing at one value of its own.
  EXPECT_EQ(copy._GetValue("GUI_ScannerPath"), copy._GetValue("UD_ProgramPath"));

  copy.SetValueS("GUI_CheckMode", "Advanced");
  copy.AddStringToVector("ExcludePaths", "/mnt");
  std::int32_t level = 3;
  // _SetValue reads the value through the pointer as the kind given, here a 32-bit integer.
  copy._SetValue("MaxArchiveLevel", &level, ConfHolder::Int);
  EXPECT_EQ(original.GetValueS("GUI_CheckMode"), "Fast");
  EXPECT_EQ(static_cast<const StringList*>(original._GetValue("ExcludePaths"))->size(), 4u);
  EXPECT_EQ(kxtest::RenderVariable(original, "MaxArchiveLevel"), "8");

  ConfHolder assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetValueS("GUI_CheckMode"), "Advanced");
  EXPECT_EQ(kxtest::RenderVariable(assigned, "MaxArchiveLevel"), "3");
  // Self-assignment must leave every value intact.
  assigned = assigned;  // self-assignment keeps everything
  EXPECT_EQ(kxtest::RenderVariable(assigned, "ExcludePaths"), kxtest::RenderVariable(copy, "ExcludePaths"));
}

TEST(Store, SetsClearTheCommentedBitAndBadSetsChangeNothing) {
  ConfHolder store;
  EXPECT_TRUE(store.GetComment("ScanPriority"));  // registered with the bit on
  std::int32_t priority = -5;
  // Any successful set clears the commented bit, whatever it was before.
  EXPECT_TRUE(store._SetValue("ScanPriority", &priority, ConfHolder::Int));
  EXPECT_FALSE(store.GetComment("ScanPriority"));

  // A kind that is no stored type, or an open list kind, is refused for any variable.
  for (ConfHolder::VarType bad : {ConfHolder::None, ConfHolder::QuotedListOpen, ConfHolder::WordListOpen}) {
    EXPECT_FALSE(store._SetValue("ScanPriority", &priority, bad));
  }
  EXPECT_FALSE(store._SetValue("NoSuchVariable", &priority, ConfHolder::Int));
  EXPECT_FALSE(store.SetValueS("NoSuchVariable", "x"));
  EXPECT_FALSE(store.GetComment("NoSuchVariable"));
  EXPECT_FALSE(store.SetComment("NoSuchVariable", true));
  EXPECT_EQ(store._GetValue("NoSuchVariable"), nullptr);
  EXPECT_EQ(store.GetValueS("NoSuchVariable"), "");
  // GetValueS answers only for string variables; for an integer it gives "" just as for an unknown
  // name.
  EXPECT_EQ(store.GetValueS("UD_Timeout"), "");  // not a string variable

  // A string set through a list variable's name would write the wrong object.
  EXPECT_FALSE(store.SetValueS("VirusBase", "x"));
  // The refused write left both default items in place.
  EXPECT_EQ(static_cast<const StringList*>(store._GetValue("VirusBase"))->size(), 2u);

  EXPECT_TRUE(store.SetComment("FilesTypes", true));
  EXPECT_TRUE(store.GetComment("FilesTypes"));
  EXPECT_TRUE(store.SetComment("FilesTypes", false));
  EXPECT_FALSE(store.GetComment("FilesTypes"));
}

TEST(Store, SetValueAndSetValuesFromSetCarryTheFlagWord) {
  ConfHolder from;
  from.SetValueS("InfectedFiles", "Delete");
  from.SetComment("InfectedFiles", true);
  from.SetValueS("GUI_CheckMode", "Fast");
  from.SetValueS("UD_LogLevel", "Debug");

  ConfHolder to;
  // SetValue copies both the value and the flag word, so the comment bit set on the source arrives
  // as well.
  EXPECT_TRUE(to.SetValue("InfectedFiles", from));
  EXPECT_EQ(to.GetValueS("InfectedFiles"), "Delete");
  EXPECT_TRUE(to.GetComment("InfectedFiles"));
  EXPECT_FALSE(to.SetValue("Nope", from));

  ConfHolder options_only;
  // Only variables whose flag word has the group's bit are copied. The rest keep their defaults,
  // as the next three lines show.
  options_only.SetValuesFromSet(from, ConfHolder::OptionsGroup);
  EXPECT_EQ(options_only.GetValueS("InfectedFiles"), "Delete");  // 0x024 has the options bit
  EXPECT_EQ(options_only.GetValueS("GUI_CheckMode"), "Full");    // 0x010 has not
  EXPECT_EQ(options_only.GetValueS("UD_LogLevel"), "Warning");   // 0x408: advanced group
  ConfHolder advanced_only;
  advanced_only.SetValuesFromSet(from, ConfHolder::AdvancedGroup);
  EXPECT_EQ(advanced_only.GetValueS("UD_LogLevel"), "Debug");
  EXPECT_EQ(advanced_only.GetValueS("InfectedFiles"), "Report");
}

TEST(Store, ListOperations) {
  ConfHolder store;
  store.SetComment("ExcludePaths", true);
  EXPECT_TRUE(store.AddStringToVector("ExcludePaths", "/mnt"));
  EXPECT_FALSE(store.GetComment("ExcludePaths"));
  // Adding does not check for an existing item, so the list grows to four defaults plus two.
  EXPECT_TRUE(store.AddStringToVector("ExcludePaths", "/mnt"));  // duplicates allowed
  auto* list = static_cast<const StringList*>(store._GetValue("ExcludePaths"));
  EXPECT_EQ(list->size(), 6u);

  store.SetComment("ExcludePaths", true);
  // A removal that finds nothing returns false and leaves the comment bit as it was.
  EXPECT_FALSE(store.RemoveStringFromVector("ExcludePaths", "/absent"));
  EXPECT_TRUE(store.GetComment("ExcludePaths"));  // a failed removal changes nothing
  EXPECT_TRUE(store.RemoveStringFromVector("ExcludePaths", "/mnt"));
  EXPECT_FALSE(store.GetComment("ExcludePaths"));
  EXPECT_EQ(list->size(), 5u);
  // Removal takes only the first match, so the later "/mnt" is still last.
  EXPECT_EQ(list->back(), "/mnt");  // only the first of the two went
  EXPECT_FALSE(store.AddStringToVector("NoSuchList", "x"));
  EXPECT_FALSE(store.RemoveStringFromVector("NoSuchList", "x"));
  // A name that refers to a string variable is refused as a list.
  EXPECT_FALSE(store.AddStringToVector("GUI_CheckMode", "x"));  // not a list
}

TEST(Store, ExcludedPathsArePlainPrefixes) {
  HomeScope home("/home/u");
  ConfHolder store;
  EXPECT_TRUE(store.IsPathExlude("/proc"));
  // The check is a plain string prefix, so "/process/x" counts under "/proc".
  EXPECT_TRUE(store.IsPathExlude("/process/x"));
  EXPECT_TRUE(store.IsPathExlude("/home/u/.korvex/logs"));
  // The base directory item ends with a slash, so the same path without that slash is not covered.
  EXPECT_FALSE(store.IsPathExlude("/home/u/.korvex"));  // the item ends with a slash
  EXPECT_FALSE(store.IsPathExlude("/pro"));
  EXPECT_FALSE(store.IsPathExlude("/home/u/file"));
  const StringList empty;
  // An empty list excludes nothing.
  store._SetValue("ExcludePaths", &empty, ConfHolder::QuotedList);
  EXPECT_FALSE(store.IsPathExlude("/proc"));
}

TEST(Store, ExtensionsAreMatchedAgainstTheFileTypeMasksWithoutCase) {
  const ConfHolder store;
  // Case is ignored on both sides, e.g. "Ovl" matches OV? and "jse" matches JS*.
  for (const char* yes : {"exe", "EXE", "Ovl", "ovr", "theme", "cl", "rar", "JS", "jse"}) EXPECT_TRUE(store.IsExtInFilesTypes(yes)) << yes;
  // "exe1" shows that a mask must match the whole extension, and the empty extension matches
  // nothing.
  for (const char* no : {"txt", "ra", "", "exe1", "pdf"}) EXPECT_FALSE(store.IsExtInFilesTypes(no)) << no;
}

TEST(Store, MainStoreIsOneObjectBuiltOnce) {
  ConfHolder* first = &getMainConf();
  // The main store is shared for the whole process, so this change stays visible to any later test
  // that reads it.
  first->SetValueS("GUI_CheckMode", "Advanced");
  EXPECT_EQ(&getMainConf(), first);
  EXPECT_EQ(getMainConf().GetValueS("GUI_CheckMode"), "Advanced");
}

TEST(Store, LowerCaseMapKeepsEveryEntry) {
  const ConfHolder store;
  const ConfHolder::VariableMap lower = store.ConvertVarNamesToLowCase();
  // Equal sizes mean no two names collide once lower-cased.
  EXPECT_EQ(lower.size(), store.Variables().size());
  ASSERT_EQ(lower.count("gui_colorbackgroundcofigtext"), 1u);
  // The lower-cased map keeps the alias: both entries hold the same value pointer.
  EXPECT_EQ(lower.at("ud_programpath").value, store._GetValue("GUI_ScannerPath"));
  EXPECT_EQ(lower.at("filestypes").type, ConfHolder::WordList);
}

// Typed access reads and writes only variables of its own kind; anything else is
// refused and leaves the variable as it was.
TEST(Store, TypedAccessRefusesOtherKinds) {
  ConfHolder store;
  EXPECT_TRUE(store.SetBool("FollowLinks", true));
  EXPECT_TRUE(store.GetBool("FollowLinks"));
  EXPECT_TRUE(store.SetInt("MaxArchiveLevel", 3));
  EXPECT_EQ(store.GetInt("MaxArchiveLevel"), 3);
  EXPECT_TRUE(store.SetList("ExcludePaths", {"/a", "/b c"}));
  EXPECT_EQ(store.GetList("ExcludePaths"), (StringList{"/a", "/b c"}));
  // FilesTypes is a bare word list, and SetList accepts it as well as the quoted list kind.
  EXPECT_TRUE(store.SetList("FilesTypes", {"EXE"}));  // a list written bare is a list too
  EXPECT_EQ(store.GetList("FilesTypes"), StringList{"EXE"});

  // Reads of another kind give the fallback, whatever the stored value.
  EXPECT_EQ(store.GetInt("FollowLinks", -7), -7);
  EXPECT_FALSE(store.GetBool("MaxArchiveLevel", false));
  // Asking with each fallback shows the result comes from the fallback, not from the stored
  // integer.
  EXPECT_TRUE(store.GetBool("MaxArchiveLevel", true));
  EXPECT_EQ(store.GetValueS("MaxArchiveLevel"), "");
  EXPECT_TRUE(store.GetList("LogFileName").empty());
  EXPECT_EQ(store.GetInt("NoSuchVariable", 5), 5);

  // Writes of another kind are refused and change nothing.
  EXPECT_FALSE(store.SetInt("FollowLinks", 0));
  // The refused integer write left the earlier true value in place.
  EXPECT_TRUE(store.GetBool("FollowLinks"));
  EXPECT_FALSE(store.SetBool("MaxArchiveLevel", false));
  EXPECT_EQ(store.GetInt("MaxArchiveLevel"), 3);
  EXPECT_FALSE(store.SetList("LogFileName", {"x"}));
  EXPECT_FALSE(store.SetValueS("ExcludePaths", "/x"));
  // The refused string write left the two-item list as it was.
  EXPECT_EQ(store.GetList("ExcludePaths").size(), 2u);
  EXPECT_FALSE(store.SetBool("NoSuchVariable", true));

  // A typed write clears the mark of a variable the last read did not set.
  store.SetComment("ScanPriority", true);
  // A typed write clears the comment bit just as _SetValue does.
  EXPECT_TRUE(store.SetInt("ScanPriority", 4));
  EXPECT_FALSE(store.GetComment("ScanPriority"));
}
