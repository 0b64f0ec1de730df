// The settings file: the exact text the writer produces, the reader's rules and its
// behaviour on damaged input, loading at start-up, and safe replacement on disk.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ConfHolder.h"
#include "ConfTestSupport.h"
#include "KxFileStruct.h"
#include "TestSupport.h"

namespace {

using T = ConfHolder;

// The rule line that precedes every section header: a semicolon and 55 dashes, 56 characters in
// all, as the first writer test checks.
const char kRule[] = ";-------------------------------------------------------";

// HOME must be set, because constructing std::string from a null pointer is undefined.
std::string Home() { return std::getenv("HOME"); }
// The user's tree. A store builds its default paths under it, so expected values are formed by
// appending to it.
std::string BaseDir() { return Home() + "/.korvex/"; }


// Every variable whose value differs between two stores.
std::vector<std::string> Differences(const ConfHolder& a, const ConfHolder& b) {
  // Only a's names are walked, and both stores go through RenderVariable. A name that b does not
  // know renders as <unregistered> and so is listed.
  std::vector<std::string> names;
  for (const auto& entry : a.Variables())
    if (kxtest::RenderVariable(a, entry.first) != kxtest::RenderVariable(b, entry.first)) names.push_back(entry.first);
  return names;
}

// Writes the chosen parts with CreateIniFile to a temporary directory and returns the file's text;
// a failed write is reported through EXPECT_TRUE.
std::string Written(const ConfHolder& store, T::ConfigPart parts = T::AllParts) {
  const std::string path = kxtest::MakeTempDir("written") + "/settings.ini";
  EXPECT_TRUE(store.CreateIniFile(path, parts));
  return kxtest::ReadFile(path);
}

// Feeds text straight to the reader without a file. The reader cases depend on this for text with
// NUL bytes or without a final newline.
void Parse(ConfHolder& store, const std::string& text) {
  std::istringstream in(text);
  store.ParseSettingsStream(in);
}

// The permission bits of the file a path leads to; stat follows links. A stat failure gives 07777,
// a value no test expects, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}


// The lines of one section of a written file, without its header and closing rule.
std::vector<std::string> Section(const std::string& text, const std::string& header) {
  // Collects the lines after the header up to the next rule or header. The last section has
  // neither, so it runs to the end of the text; a header missing from the text gives an empty
  // result.
  const auto lines = kxtest::SplitLines(text);
  std::vector<std::string> body;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == header) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line == kRule || (!line.empty() && line[0] == '[')) break;
    body.push_back(line);
  }
  return body;
}

// The text before the first " = ". When the line has none, npos makes this the whole line.
std::string NameOf(const std::string& line) { return line.substr(0, line.find(" = ")); }

// --- The text the writer produces -------------------------------------------

TEST(SettingsWriter, DefaultFileStartsWithTitleAndVersionSection) {
  const ConfHolder store;
  const auto lines = kxtest::SplitLines(Written(store));
  // Requires at least eight lines, so every index up to 6 below exists.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "; Korvex(R) Unix GUI scanner configuration file");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], kRule);
  EXPECT_EQ(lines[3], "[Version]");
  EXPECT_EQ(lines[4], "VERSION = 2.1");
  EXPECT_EQ(lines[5], kRule);
  EXPECT_EQ(lines[6], "[GUI]");
  EXPECT_EQ(std::string(kRule).size(), 56u);
}

TEST(SettingsWriter, SectionsComeInOrderWithRulesBetweenAndNoBlankLines) {
  const ConfHolder store;
  const std::string text = Written(store);
  const auto lines = kxtest::SplitLines(text);
  std::vector<std::string> headers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 1) {
      EXPECT_FALSE(lines[i].empty()) << "blank line " << i;
    }
    if (!lines[i].empty() && lines[i][0] == '[') {
      headers.push_back(lines[i]);
      EXPECT_EQ(lines[i - 1], kRule) << lines[i];
    }
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"[Version]", "[GUI]", "[Scanner]", "[Updater]"}));
  // The updater section ends the file: no rule after it, and a final newline.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Timeout is the last updater variable in byte order, as the exact listing below shows.
  EXPECT_EQ(lines.back(), "Timeout = 30");
}

TEST(SettingsWriter, UpdaterSectionExactly) {
  const ConfHolder store;
  const std::string base = BaseDir();
  // Section runs to the end of the text, because nothing follows the updater section. Names lose
  // the UD_ prefix in the file, and the empty proxy values leave nothing after the separator.
  EXPECT_EQ(Section(Written(store), "[Updater]"), (std::vector<std::string>{
                                                      "CronSummary = No",
                                                      "CustomKvlFile = \"" + base + "local-bases/custom.kvl\"",
                                                      "KvlFile = \"" + base + "local-bases/update.kvl\"",
                                                      "LogFileName = \"" + base + "logs/updater.log\"",
                                                      "LogLevel = Warning",
                                                      "MaxDatabaseSize = 1024",
                                                      "MaxDownloadTime = 0",
                                                      "ProgramPath = \"/opt/korvex\"",
                                                      "ProxyLogin = ",
                                                      "ProxyPassword = ",
                                                      "Section = Scanner",
                                                      "SignedReader = \"/opt/korvex/read_signed\"",
                                                      "Timeout = 30",
                                                  }));
}

TEST(SettingsWriter, EachSectionHoldsItsVariablesInByteOrder) {
  const ConfHolder store;
  const std::string text = Written(store);
  struct Expect {
    const char* header;
    T::VarParam bit;
  } sections[] = {{"[Version]", T::VersionSection}, {"[GUI]", T::GuiSection}, {"[Scanner]", T::ScannerSection}};
  for (const auto& section : sections) {
    std::vector<std::string> expected;
    for (const auto& [name, var] : store.Variables())
      if ((var.param & section.bit) && !(var.param & (T::NoSave | T::NoSave2))) expected.push_back(name);
    std::vector<std::string> got;
    for (const std::string& line : Section(text, section.header)) got.push_back(NameOf(line));
    EXPECT_EQ(got, expected) << section.header;
  }
  // These are unsaved variables, so their names appear nowhere in the file (see
  // WriteSettingsLeavesOutUnsavedVariables).
  EXPECT_EQ(text.find("LngFileName"), std::string::npos);
  EXPECT_EQ(text.find("LogInfo"), std::string::npos);
}

TEST(SettingsWriter, ValueTextsOfEachType) {
  const ConfHolder store;
  const std::string text = Written(store);
  const auto gui = Section(text, "[GUI]");
  const auto scanner = Section(text, "[Scanner]");
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  };
  // A Bool is written as Yes or No, an Int in decimal, a QuotedString inside double quotes even
  // when empty, a Word bare, and list items are joined by ", ".
  EXPECT_TRUE(has(gui, "GUI_ShowMenu = Yes"));
  EXPECT_TRUE(has(gui, "GUI_FastMode = No"));
  EXPECT_TRUE(has(gui, "GUI_MainTabsPos = 2"));
  EXPECT_TRUE(has(gui, "GUI_LngPath = \"/opt/korvex/lng\""));
  EXPECT_TRUE(has(gui, "GUI_CurrentLng = \"\""));
  EXPECT_TRUE(has(gui, "GUI_CheckMode = Full"));
  EXPECT_TRUE(has(gui, "GUI_ScannerPath = \"/opt/korvex\""));
  EXPECT_TRUE(has(gui, "GUI_OrigVirusBase = \"/var/korvex/bases/*.vdb\", \"/var/korvex/bases/*.VDB\""));
  EXPECT_TRUE(has(gui, "GUI_DefaultPaths = "));  // /win is empty in the sandbox
  EXPECT_TRUE(has(scanner, "OutputMode = Terminal"));
  EXPECT_TRUE(has(scanner, "ExcludePaths = \"/proc\", \"/sys\", \"/dev\", \"" + BaseDir() + "\""));
  const std::string report = BaseDir() + "temp/__temp_updater_info__.txt";
  // The default MailCommand appends the mail text to a report file in the tree's temp directory.
  // Although the value holds blanks, > and ;, it is written inside a single pair of quotes.
  EXPECT_TRUE(has(scanner, "MailCommand = \"/bin/echo ***START NEW FILE***>>" + report + ";/bin/cat>>" + report + "\""));
  bool files_types = false;
  // FilesTypes is a long word list that must stay on one line of more than 200 characters,
  // starting with EXE and ending with EML.
  for (const std::string& line : scanner)
    if (line.rfind("FilesTypes = EXE, COM, SYS, OV?, BAT,", 0) == 0 && line.size() > 200 &&
        line.substr(line.size() - 13) == "CPY, MSG, EML")
      files_types = true;
  EXPECT_TRUE(files_types);

  ConfHolder negative;
  const std::int32_t minus = -17;
  // A negative Int keeps its minus sign. A quote inside a QuotedString is written as a backslash
  // followed by the quote.
  negative.SetInt("GUI_MainTabsPos", minus);
  negative.SetValueS("GUI_LngPath", "a\"b");
  EXPECT_TRUE(has(Section(Written(negative), "[GUI]"), "GUI_MainTabsPos = -17"));
  EXPECT_TRUE(has(Section(Written(negative), "[GUI]"), "GUI_LngPath = \"a\\\"b\""));
}

TEST(SettingsWriter, SectionChoice) {
  const ConfHolder store;
  // DaemonPart with GuiPart writes only those two sections, and the [Daemon] header must stand on
  // a line of its own.
  const std::string daemon = Written(store, T::DaemonPart | T::GuiPart);
  EXPECT_NE(daemon.find("\n[Daemon]\n"), std::string::npos);
  EXPECT_EQ(daemon.find("[Scanner]"), std::string::npos);
  EXPECT_EQ(daemon.find("[Version]"), std::string::npos);
  EXPECT_EQ(daemon.find("[Updater]"), std::string::npos);
  // VersionPart alone gives the title, the blank line and the version section closed by a rule.
  // The updater section, by contrast, ends the full file without a rule.
  const std::string only_version = Written(store, T::VersionPart);
  EXPECT_EQ(only_version, std::string("; Korvex(R) Unix GUI scanner configuration file\n\n") + kRule +
                              "\n[Version]\nVERSION = 2.1\n" + kRule + "\n");
}

TEST(SettingsWriter, WriteSettingsLeavesOutUnsavedVariables) {
  ConfHolder store;
  std::ostringstream out;
  // WriteSettings writes only the lines of variables carrying the given bit, with no header and
  // each line ended by a newline.
  store.WriteSettings(out, T::ScannerSection);
  EXPECT_EQ(out.str().find("LngFileName"), std::string::npos);
  EXPECT_EQ(out.str().find("LogInfo"), std::string::npos);
  EXPECT_NE(out.str().find("\nLogTime = Yes\n"), std::string::npos);
  std::ostringstream options;
  // ExitGroup is a bit of its own rather than a section; exactly two variables carry it, written
  // in byte order.
  store.WriteSettings(options, T::ExitGroup);
  EXPECT_EQ(options.str(), "GUI_AutoClearStatisticAtExit = No\nGUI_AutoSaveSettingsAtExit = Yes\n");
}

TEST(SettingsWriter, LineBreakInAValueCannotSmuggleInASetting) {
  ConfHolder store;
  // A newline inside a value or a list item must not start a new line in the file. After the
  // reread it shows as a blank, and the text after it stays part of the same value.
  store.SetValueS("LogFileName", "/a\nMailCommand = \"/bin/evil\"");
  store.AddStringToVector("ExcludePaths", "/b\nGUI_FastMode = Yes");
  const std::string path = kxtest::MakeTempDir() + "/s.ini";
  ASSERT_TRUE(store.CreateIniFile(path, T::AllParts));
  ConfHolder reread;
  ASSERT_TRUE(reread.ReadIniFile(path));
  EXPECT_EQ(kxtest::RenderVariable(reread, "MailCommand"), kxtest::RenderVariable(ConfHolder(), "MailCommand"));
  EXPECT_EQ(kxtest::RenderVariable(reread, "LogFileName"), "/a MailCommand = \"/bin/evil\"");
  EXPECT_EQ(kxtest::RenderVariable(reread, "GUI_FastMode"), "No");
  EXPECT_EQ(kxtest::RenderVariable(reread, "ExcludePaths"), "/proc|/sys|/dev|" + BaseDir() + "|/b GUI_FastMode = Yes");
  // The scanner section was read to its end: the updater section came through.
  EXPECT_EQ(kxtest::RenderVariable(reread, "UD_LogLevel"), "Warning");
}

// --- Round trip ----------------------------------------------------------------

TEST(SettingsRoundTrip, DefaultStoreReadsBackUnchanged) {
  const ConfHolder store;
  const std::string path = kxtest::MakeTempDir() + "/default.ini";
  ASSERT_TRUE(store.CreateIniFile(path, T::AllParts));
  ConfHolder reread;
  ASSERT_TRUE(reread.ReadIniFile(path));
  // Differences returns names, so an empty vector means every variable read back the same.
  EXPECT_EQ(Differences(store, reread), std::vector<std::string>{});
  // Written again, the file is the same byte for byte.
  EXPECT_EQ(Written(reread), kxtest::ReadFile(path));
}

TEST(SettingsRoundTrip, EveryWrittenVariableWithOtherValuesReadsBack) {
  ConfHolder store;
  int n = 0;
  for (const auto& [name, var] : store.Variables()) {
    ++n;
    switch (var.type) {
      case T::Int: {
        // Ints alternate with the parity of the running count. n = 1 gives -1001 and n = 2 gives
        // 14, so both signs and many distinct values occur.
        store.SetInt(name, n % 2 ? -1000 - n : 7 * n);
        break;
      }
      case T::Bool: {
        // Each Bool is flipped, so a line the reader ignored would show as its default.
        store.SetBool(name, !store.GetBool(name));
        break;
      }
      // QuotedString values carry a blank and a quote to exercise the escaping, while Word values
      // stay a single bare token.
      case T::QuotedString: store.SetValueS(name, "/with blank/" + name + "/q\"uote"); break;
      case T::Word: store.SetValueS(name, "w_" + name); break;
      case T::QuotedList: {
        // Quoted list items include one that is itself in quotes and one with a double blank.
        store.SetList(name, {"/x y/" + name, "\"quoted\"", "with  two blanks", "z"});
        break;
      }
      case T::WordList: {
        store.SetList(name, {"A", "B?", "C*"});
        break;
      }
      default: break;
    }
  }
  const std::string path = kxtest::MakeTempDir() + "/changed.ini";
  ASSERT_TRUE(store.CreateIniFile(path, T::AllParts));
  ConfHolder reread;
  ASSERT_TRUE(reread.ReadIniFile(path));

  const ConfHolder defaults;
  // The reader forces these variables after every read, so they come back with fixed values rather
  // than what was written; the checks after the loop show four of them.
  const std::set<std::string> forced = {"OutputMode", "CheckPackedFiles", "UD_Section", "LogScanned",
                                        "LogPacked", "LogArchived", "LogTime", "LogStatistics",
                                        "UD_CronSummary", "RecodeNonprintable"};
  for (const auto& [name, var] : store.Variables()) {
    if (forced.count(name)) continue;
    // Variables with either no-save bit are not written, so they come back as a fresh store's
    // defaults.
    if (var.param & (T::NoSave | T::NoSave2))
      EXPECT_EQ(kxtest::RenderVariable(reread, name), kxtest::RenderVariable(defaults, name)) << name;
    else
      EXPECT_EQ(kxtest::RenderVariable(reread, name), kxtest::RenderVariable(store, name)) << name;
  }
  EXPECT_EQ(kxtest::RenderVariable(reread, "OutputMode"), "Terminal");
  EXPECT_EQ(kxtest::RenderVariable(reread, "LogScanned"), "Yes");
  EXPECT_EQ(kxtest::RenderVariable(reread, "UD_CronSummary"), "No");
  EXPECT_EQ(kxtest::RenderVariable(reread, "UD_Section"), "Scanner");
}

TEST(SettingsRoundTrip, QuoteAndTrailingBackslashSurvive) {
  ConfHolder store;
  store.SetValueS("LogFileName", "ab\"");
  store.SetValueS("GUI_DocPath", "ab\\");
  const std::string text = Written(store);
  // The quote is written as a backslash and a quote, but the trailing backslash is written bare.
  // The second line therefore ends in a backslash just before the closing quote, and the reader
  // must still take that backslash as part of the value.
  EXPECT_NE(text.find("LogFileName = \"ab\\\"\"\n"), std::string::npos);
  EXPECT_NE(text.find("GUI_DocPath = \"ab\\\"\n"), std::string::npos);
  ConfHolder reread;
  Parse(reread, text);
  EXPECT_EQ(kxtest::RenderVariable(reread, "LogFileName"), "ab\"");
  EXPECT_EQ(kxtest::RenderVariable(reread, "GUI_DocPath"), "ab\\");
}

// Lists whose items hold what names of real files and directories hold: commas,
// blanks, quotes, backslashes, bytes that are not UTF-8. Each must read back from
// the file exactly as it was written, item for item.
std::vector<StringList> ListsToRoundTrip() {
  // Includes the empty list and lists with empty items: no items must read back as no items, and
  // an empty item must not vanish.
  return {
      {},
      {"/win/Smith, John"},
      {"/home/a,b/.korvex/local-bases/*.vdb", "/home/a,b/.korvex/local-bases/*.VDB"},
      {"/proc", "/win/Smith, John", "/sys", "/my dir", "/a, b, c"},
      {",", ",,", ", ", " ,", "a,", ",a"},
      {"with blank", "two  blanks", " leading", "trailing ", " ", "\ttab"},
      {"quote\"inside", "\"", "\"\"", "\"quoted\"", "a\", \"b", "x\", \"y\", \"z"},
      {"ends with a backslash\\", "next"},
      {"\\", "\\\\", "x\\", "y\\"},
      {"back\\slash", "\\\"", "a\\\"b", "\\\", \\\""},
      {"x\", "},
      {"x\\", ", y"},
      {"x\", ", "y"},
      {"x\", \"", "\", \"", "\\\", \\\"\\"},
      {""},
      {"", "a", ""},
      {"="},
      {"= \"a\""},
      {"caf\xe9, menu", "\xff\xfe", "\xc3\xa9t\xc3\xa9, hiver"},
      {"'single', quotes'"},
      {"semi;colon", "#hash"},
      {"/win/photos [2023]", "[GUI]", "/win/x [Updater] y", "[Scanner", "]", "[x]"},
  };
}

TEST(SettingsRoundTrip, ListItemsWithCommasBlanksAndQuotesReadBackUnchanged) {
  const ConfHolder defaults;
  const std::string dir = kxtest::MakeTempDir();
  for (const StringList& items : ListsToRoundTrip()) {
    std::string shown;
    // Each item is shown between angle brackets in the trace, so blanks and empty items stay
    // visible.
    for (const std::string& item : items) shown += "<" + item + ">";
    SCOPED_TRACE(shown);
    // Two scanner lists and two GUI_ lists go through the same save and reread, each starting from
    // a fresh store.
    for (const char* name : {"ExcludePaths", "VirusBase", "GUI_DefaultPaths", "GUI_MailCommands"}) {
      ConfHolder store;
      ASSERT_TRUE(store.SetList(name, items));
      ASSERT_TRUE(store.CreateIniFile(dir + "/list.ini", T::AllParts));
      ConfHolder reread;
      ASSERT_TRUE(reread.ReadIniFile(dir + "/list.ini"));
      EXPECT_EQ(reread.GetList(name), items) << name;
      // Nothing else was taken into the list or lost with it.
      EXPECT_EQ(Differences(store, reread), std::vector<std::string>{}) << name;
    }
  }
}

TEST(SettingsRoundTrip, RandomListsOfAwkwardCharactersReadBackUnchanged) {
  // Items made of the characters the quoting is about, in every order.
  const char alphabet[] = {'a', ',', ' ', '"', '\\', '\t', '\xe9', '[', ']'};
  // With a fixed seed, every run checks the same 3000 lists: up to four items, each of up to six
  // characters drawn from the nine-character alphabet.
  std::mt19937 random(20240614);
  for (int round = 0; round < 3000; ++round) {
    StringList items(random() % 5);
    for (std::string& item : items) {
      item.resize(random() % 7);
      for (char& c : item) c = alphabet[random() % sizeof alphabet];
    }
    ConfHolder store;
    ASSERT_TRUE(store.SetList("ExcludePaths", items));
    std::ostringstream text;
    store.WriteSettings(text, T::ScannerSection);
    ConfHolder reread;
    kxtest::CaptureFd err(2);
    // Only the scanner section is written, so the header is prepended for the reader. Standard
    // error is captured to keep reader messages out of the test log.
    Parse(reread, "[Scanner]\n" + text.str());
    err.Stop();
    const std::string written = text.str();
    const std::size_t line = written.find("ExcludePaths = ");
    // On failure, the message shows the ExcludePaths line as it was written.
    ASSERT_EQ(reread.GetList("ExcludePaths"), items) << written.substr(line, written.find('\n', line) - line);
  }
}

TEST(SettingsRoundTrip, HomeWithACommaKeepsTheVirusBases) {
  // With such a home every default path of the tree holds a comma.
  const std::string home = kxtest::MakeTempDir() + "/a,b";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::string saved_home = Home();
  // HOME is changed only while the two stores are constructed. Their default paths are taken then,
  // so both still use the comma home after HOME is restored.
  setenv("HOME", home.c_str(), 1);
  const ConfHolder store;
  ConfHolder reread;  // a later start of the same user
  setenv("HOME", saved_home.c_str(), 1);
  // Both default masks contain the comma taken from the home path.
  ASSERT_EQ(store.GetList("VirusBase"),
            (StringList{home + "/.korvex/local-bases/*.vdb", home + "/.korvex/local-bases/*.VDB"}));
  const std::string file = home + "/korvex.ini";
  ASSERT_TRUE(store.CreateIniFile(file, T::AllParts));
  ASSERT_TRUE(reread.ReadIniFile(file));
  // The comma inside each quoted mask must not split the item.
  EXPECT_EQ(reread.GetList("VirusBase"), store.GetList("VirusBase"));
  EXPECT_EQ(reread.GetList("ExcludePaths"), store.GetList("ExcludePaths"));
  EXPECT_EQ(Differences(store, reread), std::vector<std::string>{});
}

// --- Reading rules -----------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string text;
  const char* name;
  std::string expected;  // "=" stands for the default value
};

std::vector<ReadCase> ReadCases() {
  // 70000 characters, longer than the 65,534 characters a line held in earlier versions.
  const std::string long_value(70000, 'a');
  // A NUL byte inside a line: the text after it on that line is dropped, but the next line is
  // still read.
  const std::string with_nul = "[GUI]\nGUI_CheckMode = Fast" + std::string(1, '\0') + "Slow\nGUI_FastMode = Yes\n";
  return {
      {"list over two lines", "[Scanner]\nVirusBase = \"/a/*.vdb\"\nHeuristicAnalysis = No\nVirusBase = \"/b/*.vdb\"\n",
       "VirusBase", "/a/*.vdb|/b/*.vdb"},
      {"list line without values", "[Scanner]\nVirusBase =\n", "VirusBase", ""},
      {"list line without separator or values", "[Scanner]\nVirusBase\n", "VirusBase", ""},
      {"unquoted item in a quoted list", "[Scanner]\nVirusBase = /a/*.vdb\n", "VirusBase", ""},
      {"quoted item with blanks", "[Scanner]\nExcludePaths = \"/my dir/x\", \"/b\"\n", "ExcludePaths", "/my dir/x|/b"},
      {"empty piece takes the next word", "[Scanner]\nExcludePaths = , \"/b\"\n", "ExcludePaths", "/b"},
      {"several quoted items with blanks", "[Scanner]\nExcludePaths = \"/proc\", \"/my dir\", \"/sys\", \"/a b c\", \"/dev\"\n",
       "ExcludePaths", "/proc|/my dir|/sys|/a b c|/dev"},
      {"lone comma makes an empty word item", "[Scanner]\nFilesTypes = EXE , COM\n", "FilesTypes", "EXE||COM"},
      {"two commas in a row", "[Scanner]\nFilesTypes = EXE,,COM,\n", "FilesTypes", "EXE||COM"},
      {"quoted items without blanks between", "[Scanner]\nExcludePaths = \"/a\",\"/b\"\n", "ExcludePaths", "/a|/b"},
      {"quoted items without a comma between", "[Scanner]\nExcludePaths = \"/a\" \"/b\"\n", "ExcludePaths", "/a|/b"},
      {"quoted items with blanks around commas", "[Scanner]\nExcludePaths =   \"/a\"  ,  \"/b\"  \r\n", "ExcludePaths",
       "/a|/b"},
      {"quoted item with a comma", "[Scanner]\nGUI_DefaultPaths = \"/win/Smith, John\", \"/win/x\"\n",
       "GUI_DefaultPaths", "/win/Smith, John|/win/x"},
      {"quoted item with a comma and no blank", "[Scanner]\nExcludePaths = \"/a,b\"\n", "ExcludePaths", "/a,b"},
      {"unquoted item among quoted ones", "[Scanner]\nExcludePaths = \"/a\", /b, \"/c\"\n", "ExcludePaths", "/a|/c"},
      {"list starting with a lone separator", "[Scanner]\nExcludePaths = = \"/a\"\n", "ExcludePaths", ""},
      {"quoted list item without closing quote", "[Scanner]\nExcludePaths = \"/a\", \"/b c\n", "ExcludePaths",
       "/a|/b c"},
      {"escaped quote in a list item", "[Scanner]\nExcludePaths = \"a\\\"b\", \"c\"\n", "ExcludePaths", "a\"b|c"},
      {"backslash ending a list item", "[Scanner]\nExcludePaths = \"a\\\", \"c\"\n", "ExcludePaths", "a\\|c"},
      {"word list over two lines", "[Scanner]\nFilesTypes = EXE\nFilesTypes = COM, ZIP\n", "FilesTypes", "EXE|COM|ZIP"},
      {"quoted string with blanks", "[Scanner]\nLogFileName = \"/home/u/my logs/scanner.log\"\n", "LogFileName",
       "/home/u/my logs/scanner.log"},
      {"word with blanks is read whole", "[Scanner]\nRenameFilesTo = my logs\n", "RenameFilesTo", "my logs"},
      {"unquoted string is read whole", "[Scanner]\nLogFileName = /a b\n", "LogFileName", "/a b"},
      {"empty quoted string is empty", "[GUI]\nGUI_LngPath = \"\"\n", "GUI_LngPath", ""},
      {"missing closing quote with text after", "[Scanner]\nLogFileName = \"/a b\n", "LogFileName", "/a b"},
      {"missing closing quote at line end", "[Scanner]\nLogFileName = \"/ab\n", "LogFileName", "="},
      {"file ends inside a quoted string", "[Scanner]\nLogFileName = \"/a b", "LogFileName", "/a b"},
      {"comment with semicolon", "[GUI]\n;GUI_FastMode = Yes\n", "GUI_FastMode", "No"},
      {"comment with hash", "[GUI]\n#GUI_FastMode = Yes\n", "GUI_FastMode", "No"},
      {"blank before semicolon is no comment but no name", "[GUI]\n ;GUI_FastMode = Yes\n", "GUI_FastMode", "No"},
      {"names without regard to case", "[GUI]\ngui_fastmode = yES\n", "GUI_FastMode", "Yes"},
      {"bool no in any case", "[GUI]\nGUI_ShowMenu = nO\n", "GUI_ShowMenu", "No"},
      {"bool of another word", "[GUI]\nGUI_ShowMenu = False\n", "GUI_ShowMenu", "Yes"},
      {"int negative", "[GUI]\nGUI_MainTabsPos = -3\n", "GUI_MainTabsPos", "-3"},
      {"int not a number", "[GUI]\nGUI_MainTabsPos = two\n", "GUI_MainTabsPos", "2"},
      {"int with junk after digits", "[GUI]\nGUI_MainTabsPos = 12abc\n", "GUI_MainTabsPos", "2"},
      {"int out of range", "[GUI]\nGUI_MainTabsPos = 99999999999\n", "GUI_MainTabsPos", "2"},
      {"int missing", "[GUI]\nGUI_MainTabsPos =\n", "GUI_MainTabsPos", "2"},
      {"line without separator", "[GUI]\nGUI_FastMode\n", "GUI_FastMode", "No"},
      {"separator not tested", "[GUI]\nGUI_CheckMode : Fast\n", "GUI_CheckMode", "Fast"},
      {"separator glued to the name", "[GUI]\nGUI_CheckMode= Fast\n", "GUI_CheckMode", "Fast"},
      {"updater names lose the prefix", "[Updater]\nTimeout = 5\n", "UD_Timeout", "5"},
      {"full updater name inside the updater section", "[Updater]\nUD_Timeout = 5\n", "UD_Timeout", "30"},
      {"full updater name inside another section", "[GUI]\nUD_Timeout = 5\n", "UD_Timeout", "5"},
      {"any section sets any variable", "[GUI]\nMaxArchiveLevel = 3\n", "MaxArchiveLevel", "3"},
      {"nothing before the first header", "GUI_FastMode = Yes\n[GUI]\n", "GUI_FastMode", "No"},
      {"daemon section ignored", "[Daemon]\nMaxArchiveLevel = 3\n", "MaxArchiveLevel", "8"},
      {"known header ends an unknown section", "[Daemon]\n[GUI]\nMaxArchiveLevel = 3\n", "MaxArchiveLevel", "3"},
      {"value naming a known header opens no section", "[Other]\nGUI_CheckMode = [GUI]\nGUI_FastMode = Yes\n",
       "GUI_FastMode", "No"},
      {"value naming a known header is a value", "[GUI]\nGUI_CheckMode = [GUI]\n", "GUI_CheckMode", "[GUI]"},
      {"value with brackets keeps the section", "[GUI]\nGUI_CheckMode = [x]\nGUI_FastMode = Yes\n",
       "GUI_FastMode", "Yes"},
      {"target with brackets keeps later settings",
       "[GUI]\nGUI_DefaultPaths = \"/win/photos [2023]\", \"/win/b\"\nGUI_FastMode = Yes\n", "GUI_FastMode", "Yes"},
      {"target with brackets is read whole",
       "[GUI]\nGUI_DefaultPaths = \"/win/photos [2023]\", \"/win/b\"\n", "GUI_DefaultPaths",
       "/win/photos [2023]|/win/b"},
      {"header with a blank and an equals sign after it", "[Updater] =\nTimeout = 9\n", "UD_Timeout", "9"},
      {"unknown header before an equals sign", "[GUI]\n[x] = 1\nGUI_FastMode = Yes\n", "GUI_FastMode", "No"},
      {"updater header anywhere on a line", "x [Updater] y\nTimeout = 9\n", "UD_Timeout", "9"},
      {"carriage returns are blanks", "[GUI]\r\nGUI_FastMode = Yes\r\n", "GUI_FastMode", "Yes"},
      {"text after a NUL byte is dropped", with_nul,
       "GUI_CheckMode", "Fast"},
      {"line after a NUL byte is read", with_nul,
       "GUI_FastMode", "Yes"},
      {"line longer than earlier versions read is read whole", "[GUI]\nGUI_CheckMode = " + long_value + "\n",
       "GUI_CheckMode", long_value},
      {"line after an overlong line is read", "[GUI]\nGUI_CheckMode = " + long_value + "\nGUI_FastMode = Yes\n",
       "GUI_FastMode", "Yes"},
      {"line of exactly the limit", "[GUI]\nGUI_CheckMode = " + std::string(65534 - 16, 'b') + "\nGUI_FastMode = Yes\n",
       "GUI_FastMode", "Yes"},
  };
}

TEST(SettingsReader, EdgeCases) {
  const ConfHolder defaults;
  for (const ReadCase& c : ReadCases()) {
    ConfHolder store;
    kxtest::CaptureFd err(2);
    Parse(store, c.text);
    err.Stop();
    // "=" stands for a fresh store's default, rendered the same way as the result.
    const std::string expected = c.expected == "=" ? kxtest::RenderVariable(defaults, c.name) : c.expected;
    const std::string got = kxtest::RenderVariable(store, c.name);
    // Only the first 200 characters are compared, together with the lengths, so that the
    // 70000-character values do not flood the failure message.
    EXPECT_EQ(got.substr(0, 200), expected.substr(0, 200)) << c.what;
    EXPECT_EQ(got.size(), expected.size()) << c.what;
  }
}

TEST(SettingsReader, UnquotedItemIsReportedOnStandardError) {
  ConfHolder store;
  kxtest::CaptureFd err(2);
  Parse(store, "[Scanner]\nVirusBase = /a/*.vdb\n");
  // The exact text printed for an unquoted item in a quoted list.
  EXPECT_EQ(err.Stop(), "epsent first \" in /a/*.vdb\n");
}

TEST(SettingsReader, CommentedMarksScannerVariablesNotSetByTheFile) {
  ConfHolder store;
  // MaxLogSize has no value, and LogFileName has the unclosed "/ab, which leaves its default as in
  // the reader cases. Only MaxLogSize's flag is cleared.
  Parse(store, "[Scanner]\nEnginePath = \"/e\"\nMaxLogSize =\nLogFileName = \"/ab\n[GUI]\nGUI_FastMode = Yes\n");
  EXPECT_FALSE(store.GetComment("EnginePath"));
  EXPECT_FALSE(store.GetComment("MaxLogSize"));   // named, even though its value was missing
  EXPECT_TRUE(store.GetComment("LogFileName"));   // an unreadable quoted string leaves the flag
  EXPECT_TRUE(store.GetComment("ScanPriority"));  // not named at all
  EXPECT_FALSE(store.GetComment("GUI_FastMode"));
  EXPECT_FALSE(store.GetComment("GUI_CheckMode"));  // only scanner variables are marked
}

TEST(SettingsReader, FileWrittenWithDaemonPartReadsBackWithoutScannerVariables) {
  ConfHolder store;
  store.SetValueS("EnginePath", "/changed");
  store.SetValueS("GUI_CheckMode", "Fast");
  // The file holds only [Daemon] and [GUI]. The reader ignores the daemon section, so EnginePath
  // keeps its default.
  const std::string text = Written(store, T::DaemonPart | T::GuiPart);
  ConfHolder reread;
  Parse(reread, text);
  EXPECT_EQ(kxtest::RenderVariable(reread, "GUI_CheckMode"), "Fast");
  EXPECT_EQ(kxtest::RenderVariable(reread, "EnginePath"), kxtest::RenderVariable(ConfHolder(), "EnginePath"));
}

TEST(SettingsReader, ForcedValuesAfterReadingAFile) {
  const std::string path = kxtest::MakeTempDir() + "/f.ini";
  // Each forced variable is given the opposite of the value it is forced to.
  kxtest::WriteFile(path,
                    "[Scanner]\nOutputMode = Batch\nLogScanned = No\nLogPacked = No\nLogArchived = No\nLogTime = No\n"
                    "LogStatistics = No\nCheckPackedFiles = No\nRecodeNonprintable = Yes\n[Updater]\n"
                    "CronSummary = Yes\nSection = Other\n");
  ConfHolder store;
  ASSERT_TRUE(store.ReadIniFile(path));
  for (const char* name : {"LogScanned", "LogPacked", "LogArchived", "LogTime", "LogStatistics", "CheckPackedFiles"})
    EXPECT_EQ(kxtest::RenderVariable(store, name), "Yes") << name;
  EXPECT_EQ(kxtest::RenderVariable(store, "OutputMode"), "Terminal");
  EXPECT_EQ(kxtest::RenderVariable(store, "RecodeNonprintable"), "No");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_CronSummary"), "No");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_Section"), "Scanner");
  // A forced value counts as set, so OutputMode's flag is cleared.
  EXPECT_FALSE(store.GetComment("OutputMode"));
}

TEST(SettingsReader, ReadIniFileFailsOnlyWhenTheFileCannotBeOpened) {
  ConfHolder store;
  const std::string dir = kxtest::MakeTempDir();
  EXPECT_FALSE(store.ReadIniFile(dir + "/missing.ini"));
  EXPECT_FALSE(store.ReadIniFile(dir));  // a directory is no settings file
  EXPECT_EQ(kxtest::RenderVariable(store, "OutputMode"), "Terminal");
  kxtest::WriteFile(dir + "/empty.ini", "");
  // An empty file can be opened, so the read succeeds even though it sets nothing.
  EXPECT_TRUE(store.ReadIniFile(dir + "/empty.ini"));
}

// --- Damaged input -------------------------------------------------------------

TEST(SettingsReader, JunkOutsideAnySectionChangesNothing) {
  const ConfHolder defaults;
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    // Each round has up to 2999 random bytes, from a fixed seed.
    std::string junk(random() % 3000, '\0');
    for (char& c : junk) {
      c = static_cast<char>(random() % 256);
      if (c == '[') c = '"';  // no header: nothing may be set
    }
    ConfHolder store;
    kxtest::CaptureFd err(2);
    Parse(store, junk);
    err.Stop();
    ASSERT_EQ(Differences(defaults, store), std::vector<std::string>{}) << "round " << round;
  }
}

TEST(SettingsReader, JunkInsideASectionKeepsWhatItDoesNotSet) {
  std::mt19937 random(777);
  // The literal holds an embedded NUL and \xff. Subtracting one from sizeof drops only the
  // terminating NUL, which leaves 22 characters to draw from.
  const char alphabet[] = "\"\\ ,=\n\t\r;#[]aZ09-/*?\0\xff";
  for (int round = 0; round < 300; ++round) {
    // Odd rounds use the GUI section and even rounds the scanner section.
    std::string text = round % 2 ? "[GUI]\n" : "[Scanner]\n";
    const std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i) {
      // One step in eight inserts a GUI_CheckMode assignment, so the junk reaches the value
      // reader.
      if (random() % 8 == 0)
        text += " GUI_CheckMode = ";
      else
        text += alphabet[random() % (sizeof alphabet - 1)];
    }
    ConfHolder store;
    // Set before parsing. The alphabet lacks the letters of GUI_DocPath and MaxArchiveLevel, so
    // the junk can only ever name GUI_CheckMode.
    store.SetValueS("GUI_DocPath", "/kept");
    kxtest::CaptureFd err(2);
    Parse(store, text);
    err.Stop();
    // GUI_DocPath is never named by the junk.
    ASSERT_EQ(kxtest::RenderVariable(store, "GUI_DocPath"), "/kept") << "round " << round;
    // MaxArchiveLevel's default is 8, and the junk can never name it.
    ASSERT_EQ(kxtest::RenderVariable(store, "MaxArchiveLevel"), "8");
  }
}

TEST(SettingsReader, HugeFileWithoutLineBreaksEndsQuickly) {
  // 20 MB in one line: read in bounded pieces, never held whole, and named.
  std::string text = "[GUI]\nGUI_FastMode = Yes\nGUI_CheckMode = ";
  text.append(20 * 1000 * 1000, '"');
  text += "\nGUI_ShowMenu = No\n";
  ConfHolder store;
  kxtest::CaptureFd err(2);
  Parse(store, text);
  const std::string errors = err.Stop();
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_FastMode"), "Yes");
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_ShowMenu"), "No");
  EXPECT_NE(errors.find("Settings line 3 longer than 16777216 characters left out"), std::string::npos)
      << errors.substr(0, 300);
  EXPECT_EQ(store.ReadProblems(), std::vector<std::string>{"line 3: longer than 16777216 characters"});
}

TEST(SettingsReader, EveryFuzzSeedIsReadWithoutHarm) {
  // KX_SOURCE_DIR points at the source tree, and every file in the settings fuzz corpus is parsed.
  const std::string corpus = std::string(KX_SOURCE_DIR) + "/tests/fuzz/corpus/settings";
  const auto seeds = kxtest::DirectoryEntries(corpus);
  ASSERT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) {
    ConfHolder store;
    kxtest::CaptureFd err(2);
    Parse(store, kxtest::ReadFile(corpus + "/" + seed));
    err.Stop();
    std::ostringstream out;
    // All four sections are written after each parse, and some output must come out for every
    // seed.
    for (T::VarParam bit : {T::VersionSection, T::GuiSection, T::ScannerSection, T::UpdaterSection})
      store.WriteSettings(out, bit);
    EXPECT_FALSE(out.str().empty()) << seed;
  }
}

// --- Loading ---------------------------------------------------------------------------

TEST(SettingsLoad, MissingFileIsAFirstStart) {
  ConfHolder& main_store = getMainConf();
  const std::string file = main_store.GetValueS("GUI_MyIniFileName");
  ASSERT_EQ(file, BaseDir() + "korvex.ini");
  // getMainConf is the program-wide store, and its settings file is the tree's korvex.ini. With no
  // file present, the call counts as a first start and returns true.
  EXPECT_TRUE(main_store.SetAllVariablesFromIniFile(nullptr));
  // The empty name checks the tree itself; the five subdirectories are made along with it.
  for (const char* dir : {"", "temp", "local-bases", "logs", "update", "local-lib"}) {
    struct stat st;
    ASSERT_EQ(stat((BaseDir() + dir).c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
  }
  // The new file holds a fresh store's defaults and is owner-only.
  EXPECT_EQ(kxtest::ReadFile(file), Written(ConfHolder()));
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(SettingsLoad, EmptyFileIsAFirstStart) {
  ConfHolder& main_store = getMainConf();
  const std::string file = main_store.GetValueS("GUI_MyIniFileName");
  kxtest::WriteFile(file, "");
  // An empty file is handled like a missing one: defaults are written and the tree is made.
  EXPECT_TRUE(main_store.SetAllVariablesFromIniFile(file.c_str()));
  EXPECT_EQ(kxtest::ReadFile(file), Written(ConfHolder()));
  struct stat st;
  EXPECT_EQ(stat((BaseDir() + "local-lib").c_str(), &st), 0);
}

TEST(SettingsLoad, ExistingFileOfTheSameVersionIsReadAndNotRewritten) {
  ConfHolder& main_store = getMainConf();
  const std::string file = main_store.GetValueS("GUI_MyIniFileName");
  const std::string text = "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n";
  kxtest::WriteFile(file, text);
  // A file of the current version is read and the call returns false; neither the file nor any
  // subdirectory is written.
  EXPECT_FALSE(main_store.SetAllVariablesFromIniFile(nullptr));
  EXPECT_EQ(kxtest::RenderVariable(main_store, "GUI_FastMode"), "Yes");
  EXPECT_EQ(kxtest::ReadFile(file), text);
  EXPECT_EQ(kxtest::DirectoryEntries(BaseDir()), std::set<std::string>{"korvex.ini"});
}

TEST(SettingsLoad, UnreadableFileSaysSoAndKeepsTheStore) {
  const std::string dir = kxtest::MakeTempDir();
  const std::string dangling = dir + "/dangling.ini";
  // A dangling symbolic link cannot be opened, and the message about it goes to standard output.
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), dangling.c_str()), 0);
  ConfHolder store;
  store.SetValueS("GUI_CheckMode", "Fast");
  kxtest::CaptureFd out(1);
  EXPECT_FALSE(store.SetAllVariablesFromIniFile(dangling.c_str()));
  EXPECT_EQ(out.Stop(), "Can not read " + dangling + ". Use default settings!\n");
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_CheckMode"), "Fast");
  // Nothing was created: an unreadable file is not a first start.
  struct stat st;
  EXPECT_NE(stat(BaseDir().c_str(), &st), 0);
}

TEST(SettingsLoad, OlderVersionIsMovedAsideAndReplacedByAnImport) {
  // Start-up made the tree before any other store is loaded.
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  const std::string dir = kxtest::MakeTempDir();
  // Versions both below and above 2.1 numerically are moved aside.
  for (const char* version : {"2.0", "10.0"}) {
    const std::string file = dir + "/options.ini";
    const std::string text = std::string("[Version]\nVERSION = ") + version + "\n[GUI]\nGUI_FastMode = Yes\n";
    kxtest::WriteFile(file, text);
    ConfHolder options;
    options.SetValueS("GUI_MyIniFileName", file);
    EXPECT_TRUE(options.SetAllVariablesFromIniFile(nullptr)) << version;
    // The old file is renamed to its own name plus ".old." and its version.
    EXPECT_EQ(kxtest::ReadFile(file + ".old." + version), text) << version;
    // The store became the main store, and the import wrote the main store's file.
    EXPECT_EQ(kxtest::RenderVariable(options, "GUI_FastMode"), "No") << version;
    EXPECT_EQ(kxtest::RenderVariable(options, "VERSION"), "2.1");
    EXPECT_EQ(kxtest::RenderVariable(options, "GUI_MyIniFileName"), BaseDir() + "korvex.ini");
    EXPECT_EQ(kxtest::ReadFile(BaseDir() + "korvex.ini"), Written(options)) << version;
    struct stat st;
    // Nothing remains at the old name after the rename.
    EXPECT_NE(stat(file.c_str(), &st), 0) << version;
  }
}

TEST(SettingsLoad, OlderVersionWithASlashStaysInItsDirectory) {
  const std::string dir = kxtest::MakeTempDir();
  const std::string file = dir + "/options.ini";
  kxtest::WriteFile(file, "[Version]\nVERSION = ../x\n");
  ConfHolder options;
  EXPECT_TRUE(options.SetAllVariablesFromIniFile(file.c_str()));
  // Each slash in the version becomes an underscore, so "../x" gives ".old..._x", a name inside
  // dir rather than a path out of it.
  EXPECT_EQ(kxtest::DirectoryEntries(dir), std::set<std::string>{"options.ini.old..._x"});
}

TEST(SettingsLoad, FileWithoutVersionIsNeverOlder) {
  const std::string file = kxtest::MakeTempDir() + "/options.ini";
  kxtest::WriteFile(file, "[GUI]\nGUI_FastMode = Yes\n");
  ConfHolder options;
  // Without a VERSION line the file is read as current: the call returns false, the value is read,
  // and the text is left alone.
  EXPECT_FALSE(options.SetAllVariablesFromIniFile(file.c_str()));
  EXPECT_EQ(kxtest::RenderVariable(options, "GUI_FastMode"), "Yes");
  EXPECT_EQ(kxtest::ReadFile(file), "[GUI]\nGUI_FastMode = Yes\n");
}

// --- Without a home directory -----------------------------------------------------------
// A user with neither HOME nor a password entry keeps the tree in /tmp, where any
// other user may have made it first.

constexpr uid_t kStranger = 4242;  // has no password entry
const char kSharedTree[] = "/tmp/.korvex";
// A file of the user's own; a link planted in the tree points at it, and it must stay unchanged.
const char kVictimFile[] = "/tmp/victim/own.txt";
// Settings with FastMode Yes and a MailCommand of their own. Had they been read, both would show
// in the summary string.
const char kPlantedSettings[] =
    "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n[Scanner]\nMailCommand = \"/bin/planted\"\n";

// lchown changes a link itself. chmod is skipped for links because it would follow them to the
// target.
void Own(const std::string& path, uid_t uid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  if (!S_ISLNK(st.st_mode)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

// The tree is made first and then handed to owner with the given mode.
void MakeTree(uid_t owner, mode_t mode) {
  ASSERT_EQ(mkdir(kSharedTree, 0700), 0);
  Own(kSharedTree, owner, mode);
}

// Makes korvex.ini in the tree a link to target, owned by owner.
void LinkAsSettings(const std::string& target, uid_t owner) {
  const std::string settings = std::string(kSharedTree) + "/korvex.ini";
  ASSERT_EQ(symlink(target.c_str(), settings.c_str()), 0);
  Own(settings, owner, 0);
}

void PlantSettings(uid_t owner, mode_t mode) {
  const std::string settings = std::string(kSharedTree) + "/korvex.ini";
  kxtest::WriteFile(settings, kPlantedSettings);
  Own(settings, owner, mode);
}

// Start-up and the save at exit as the program does them, run as the user without
// a home: what was loaded, whether the save was made, and what start-up said.
std::string StartAndSaveWithoutHome() {
  // Runs under the user's identity through RunAsUser, which returns the lambda's string. The main
  // store is reset first so that nothing from before carries over.
  return kxtest::RunAsUser(kStranger, kStranger, [] {
    unsetenv("HOME");
    ConfHolder& store = getMainConf();
    store = ConfHolder();
    kxtest::CaptureFd out(1);
    store.SetAllVariablesFromIniFile(nullptr);
    // Makes the tree's subdirectories as start-up does; in another user's tree nothing may be
    // made.
    KxFileStruct::MakeMyDirStruct();
    const bool saved = store.CreateIniFile(store.GetValueS("GUI_MyIniFileName"), T::AllParts);
    // The first 12 characters tell the default MailCommand, "/bin/echo **", apart from the planted
    // /bin/planted.
    return "GUI_FastMode " + kxtest::RenderVariable(store, "GUI_FastMode") + ", MailCommand " +
           store.GetValueS("MailCommand").substr(0, 12) + (saved ? ", saved\n" : ", not saved\n") + out.Stop();
  });
}

TEST(SettingsWithoutHome, TreeOrSettingsFileThatMayBeAnotherUsersIsNotUsed) {
  struct Case {
    const char* what;
    bool users_tree;  // the tree itself is the user's: its directories may be made
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"another user's tree with a link to the user's own file", false,
       [] {
         MakeTree(kxtest::kNobody, 0777);
         LinkAsSettings(kVictimFile, kxtest::kNobody);
       }},
      {"another user's tree with settings in it", false,
       [] {
         MakeTree(kxtest::kNobody, 0777);
         PlantSettings(kxtest::kNobody, 0666);
       }},
      {"another user's empty tree", false, [] { MakeTree(kxtest::kNobody, 0777); }},
      {"a link in place of the tree, to the user's own directory", false,
       [] {
         // The tree's path is itself a link to the user's own directory, owned by another user.
         ASSERT_EQ(symlink("/tmp/victim", kSharedTree), 0);
         Own(kSharedTree, kxtest::kNobody, 0);
       }},
      {"the user's tree with a link as the settings file", true,
       [] {
         MakeTree(kStranger, 0700);
         LinkAsSettings(kVictimFile, kStranger);
       }},
      {"the user's tree with another user's settings file in it", true,
       [] {
         // The tree is the user's but writable by everyone, and it holds a file owned by kNobody.
         MakeTree(kStranger, 0777);
         PlantSettings(kxtest::kNobody, 0666);
       }},
  };
  // Every case must end in defaults, no save, and the unreadable-file message on standard output.
  const std::string refused = "GUI_FastMode No, MailCommand /bin/echo **, not saved\n"
                              "Can not read /tmp//.korvex/korvex.ini. Use default settings!\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kxtest::WriteFile(kVictimFile, "mine\n");
    // The user's own directory and file are given back to the user at the start of each case.
    Own("/tmp/victim", kStranger, 0700);
    Own(kVictimFile, kStranger, 0600);
    c.plant();
    std::set<std::string> expected_entries = kxtest::DirectoryEntries(kSharedTree);
    // In the user's own tree the subdirectories may be made, so they join the expected entries.
    if (c.users_tree) expected_entries.insert({"temp", "local-bases", "logs", "update", "local-lib"});
    const std::string settings = kxtest::ReadFile(std::string(kSharedTree) + "/korvex.ini");

    EXPECT_EQ(StartAndSaveWithoutHome(), refused);
    EXPECT_EQ(kxtest::ReadFile(kVictimFile), "mine\n");
    EXPECT_EQ(kxtest::DirectoryEntries("/tmp/victim"), std::set<std::string>{"own.txt"});
    // Nothing was made in another user's tree, the settings file was left as it was.
    EXPECT_EQ(kxtest::DirectoryEntries(kSharedTree), expected_entries);
    EXPECT_EQ(kxtest::ReadFile(std::string(kSharedTree) + "/korvex.ini"), settings);

    // Removes both trees so the next case starts from nothing.
    ASSERT_EQ(std::system("rm -rf /tmp/.korvex /tmp/victim"), 0);
  }
}

TEST(SettingsWithoutHome, TheUsersOwnTreeInTmpIsUsed) {
  // A first start makes the tree, owned by the user; the next start reads and saves it.
  EXPECT_EQ(StartAndSaveWithoutHome(), "GUI_FastMode No, MailCommand /bin/echo **, saved\n");
  struct stat st;
  ASSERT_EQ(lstat(kSharedTree, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, kStranger);
  const std::string settings = std::string(kSharedTree) + "/korvex.ini";
  ASSERT_EQ(lstat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, kStranger);
  EXPECT_EQ(kxtest::DirectoryEntries(kSharedTree),
            (std::set<std::string>{"korvex.ini", "temp", "local-bases", "logs", "update", "local-lib"}));

  // The second start reads this file from the user's tree and saves it again.
  kxtest::WriteFile(settings, "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n");
  EXPECT_EQ(StartAndSaveWithoutHome(), "GUI_FastMode Yes, MailCommand /bin/echo **, saved\n");
  EXPECT_NE(kxtest::ReadFile(settings).find("\nGUI_FastMode = Yes\n"), std::string::npos);
}

TEST(SettingsWithoutHome, LinkedTreeInAHomeOfOnesOwnIsStillUsed) {
  // Only /tmp and its like are suspect: in a home a link to the tree is the user's choice.
  const std::string home = "/tmp/home";
  kxtest::WriteFile(home + "/elsewhere/korvex.ini", "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n");
  // A relative link: .korvex in home points to the directory elsewhere beside it.
  ASSERT_EQ(symlink("elsewhere", (home + "/.korvex").c_str()), 0);
  // -h changes the links themselves too, so everything under the home belongs to the user.
  ASSERT_EQ(std::system("chown -hR 4242:4242 /tmp/home"), 0);
  const std::string result = kxtest::RunAsUser(kStranger, kStranger, [&] {
    setenv("HOME", home.c_str(), 1);
    ConfHolder& store = getMainConf();
    store = ConfHolder();
    store.SetAllVariablesFromIniFile(nullptr);
    KxFileStruct::MakeMyDirStruct();
    const bool saved = store.CreateIniFile(store.GetValueS("GUI_MyIniFileName"), T::AllParts);
    return "GUI_FastMode " + kxtest::RenderVariable(store, "GUI_FastMode") + (saved ? ", saved" : ", not saved");
  });
  EXPECT_EQ(result, "GUI_FastMode Yes, saved");
  // The save rewrote the linked file, which now starts with the writer's title line.
  EXPECT_EQ(kxtest::ReadFile(home + "/elsewhere/korvex.ini").rfind("; Korvex(R)", 0), 0u);
  EXPECT_EQ(kxtest::DirectoryEntries(home + "/elsewhere").count("local-bases"), 1u);
}

// --- Writing safely ------------------------------------------------------------------

TEST(SettingsFileSafety, WrittenFilesAreOwnerOnlyWhateverTheUmask) {
  const ConfHolder store;
  const std::string dir = kxtest::MakeTempDir();
  // 0277 even removes the owner's write bit, yet the written file must still be 0600.
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    const mode_t previous = umask(mask);
    const std::string fresh = dir + "/fresh" + std::to_string(mask) + ".ini";
    const bool created = store.CreateIniFile(fresh, T::AllParts);
    umask(previous);
    EXPECT_TRUE(created) << std::oct << mask;
    EXPECT_EQ(ModeOf(fresh), 0600u) << std::oct << mask;
  }
  const std::string existing = dir + "/existing.ini";
  kxtest::WriteFile(existing, "old");
  // An existing 0666 file is also left at 0600 once it has been replaced.
  ASSERT_EQ(chmod(existing.c_str(), 0666), 0);
  ASSERT_TRUE(store.CreateIniFile(existing, T::AllParts));
  EXPECT_EQ(ModeOf(existing), 0600u);
  EXPECT_EQ(kxtest::ReadFile(existing), Written(store));
}

TEST(SettingsFileSafety, ShortWriteLeavesThePreviousFileIntact) {
  const ConfHolder store;
  const std::string dir = kxtest::MakeTempDir();
  const std::string file = dir + "/korvex.ini";
  kxtest::WriteFile(file, "[GUI]\nGUI_FastMode = Yes\n");
  // The limit is set in a child process so that the test process keeps no file-size limit.
  const pid_t child = fork();
  if (child == 0) {
    // A file-size limit with SIGXFSZ ignored turns the write into a short one.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the atexit handlers and the stream flushing the child inherited from the test
    // process.
    _exit(store.CreateIniFile(file, T::AllParts) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed write was reported as success";
  EXPECT_EQ(kxtest::ReadFile(file), "[GUI]\nGUI_FastMode = Yes\n");
  // No temporary file is left beside the settings file.
  EXPECT_EQ(kxtest::DirectoryEntries(dir), std::set<std::string>{"korvex.ini"});
}

TEST(SettingsFileSafety, FullDiskLeavesThePreviousFileIntact) {
  const std::string dir = kxtest::MakeTempDir();
  // Mounting needs privilege. The 8 KiB tmpfs with its 4096-byte filler leaves too little room for
  // the new file.
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8k"), 0) << std::strerror(errno);
  const std::string file = dir + "/korvex.ini";
  kxtest::WriteFile(file, "previous");
  kxtest::WriteFile(dir + "/filler", std::string(4096, 'x'));
  const ConfHolder store;
  EXPECT_FALSE(store.CreateIniFile(file, T::AllParts));
  EXPECT_EQ(kxtest::ReadFile(file), "previous");
  EXPECT_EQ(kxtest::DirectoryEntries(dir), (std::set<std::string>{"filler", "korvex.ini"}));
  // MNT_DETACH unmounts even while the mount is still in use.
  umount2(dir.c_str(), MNT_DETACH);
}

TEST(SettingsFileSafety, ReadOnlyDirectoryFailsWithoutHarm) {
  const std::string dir = kxtest::MakeTempDir();
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  const std::string file = dir + "/korvex.ini";
  kxtest::WriteFile(file, "previous");
  // Remounted read-only after the old file was written, so both replacing it and making a new file
  // must fail.
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const ConfHolder store;
  EXPECT_FALSE(store.CreateIniFile(file, T::AllParts));
  EXPECT_FALSE(store.CreateIniFile(dir + "/new.ini", T::AllParts));
  EXPECT_EQ(kxtest::ReadFile(file), "previous");
  umount2(dir.c_str(), MNT_DETACH);
}

TEST(SettingsFileSafety, MissingDirectoryOrDirectoryTargetFails) {
  const ConfHolder store;
  const std::string dir = kxtest::MakeTempDir();
  EXPECT_FALSE(store.CreateIniFile(dir + "/no/such/dir/k.ini", T::AllParts));
  // A directory as the target fails, and nothing is made inside it.
  EXPECT_FALSE(store.CreateIniFile(dir, T::AllParts));
  EXPECT_TRUE(kxtest::DirectoryEntries(dir).empty());
}

TEST(SettingsFileSafety, SymbolicLinkIsKeptAndItsTargetWritten) {
  const ConfHolder store;
  const std::string dir = kxtest::MakeTempDir();
  kxtest::WriteFile(dir + "/real/korvex.ini", "old");
  // relative.ini holds a relative target, resolved from the link's own directory. chain.ini points
  // to it, so two links are followed.
  ASSERT_EQ(symlink("real/korvex.ini", (dir + "/relative.ini").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/relative.ini").c_str(), (dir + "/chain.ini").c_str()), 0);
  ASSERT_TRUE(store.CreateIniFile(dir + "/chain.ini", T::AllParts));
  struct stat st;
  ASSERT_EQ(lstat((dir + "/chain.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((dir + "/relative.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The final target gets the new text and mode 0600, while both links stay links.
  EXPECT_EQ(kxtest::ReadFile(dir + "/real/korvex.ini"), Written(store));
  EXPECT_EQ(ModeOf(dir + "/real/korvex.ini"), 0600u);

  // A link to a file not there yet creates that file; a loop of links fails.
  ASSERT_EQ(symlink((dir + "/real/new.ini").c_str(), (dir + "/ahead.ini").c_str()), 0);
  ASSERT_TRUE(store.CreateIniFile(dir + "/ahead.ini", T::AllParts));
  EXPECT_EQ(kxtest::ReadFile(dir + "/real/new.ini"), Written(store));
  ASSERT_EQ(symlink((dir + "/loop2").c_str(), (dir + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/loop1").c_str(), (dir + "/loop2").c_str()), 0);
  // A loop of links fails, and loop1 is left as a link.
  EXPECT_FALSE(store.CreateIniFile(dir + "/loop1", T::AllParts));
  ASSERT_EQ(lstat((dir + "/loop1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// --- Files the user may not write ----------------------------------------------------
// Run as a user who is not root: root may write any file whatever its mode.

ino_t InodeOf(const std::string& path) {
  struct stat st;
  // Gives 0 when stat fails.
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A directory of the unprivileged user holding its settings file "korvex.ini" with
// `text`, owned by `owner` with `mode`.
std::string UserDirWithSettings(const std::string& text, uid_t owner, mode_t mode) {
  const std::string dir = kxtest::MakeTempDir("user");
  kxtest::WriteFile(dir + "/korvex.ini", text);
  EXPECT_EQ(chown(dir.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
  // The directory is kNobody's. The file's group is 0 for a root-owned file and kNoGroup
  // otherwise.
  EXPECT_EQ(chown((dir + "/korvex.ini").c_str(), owner, owner == 0 ? 0 : kxtest::kNoGroup), 0);
  EXPECT_EQ(chmod((dir + "/korvex.ini").c_str(), mode), 0);
  return dir;
}

TEST(SettingsFileSafety, FileTheUserMayNotWriteIsLeftAsItIs) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool through_link;
  };
  // Each case is a file kNobody may not write, reached directly or through a link, inside a
  // directory kNobody may write.
  const Case cases[] = {
      {"read-only file", 0444, kxtest::kNobody, false},
      {"file without any access", 0000, kxtest::kNobody, false},
      {"another user's file", 0600, 0, false},
      {"another user's file that all may read", 0644, 0, false},
      {"read-only file behind a symbolic link", 0444, kxtest::kNobody, true},
  };
  const ConfHolder store;
  const std::string original = "[GUI]\nGUI_FastMode = Yes\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory is the user's: replacing the file by a rename would succeed.
    const std::string dir = UserDirWithSettings(original, c.owner, c.mode);
    const std::string file = dir + "/korvex.ini";
    std::string name = file;
    if (c.through_link) {
      name = dir + "/link.ini";
      // A relative link beside the file, owned by kNobody like the directory.
      ASSERT_EQ(symlink("korvex.ini", name.c_str()), 0);
      ASSERT_EQ(lchown(name.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
    }
    const std::set<std::string> entries = kxtest::DirectoryEntries(dir);
    const ino_t inode = InodeOf(file);

    const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
      // errno is cleared first, so the message shows the error of this call.
      errno = 0;
      if (store.CreateIniFile(name, T::AllParts)) return std::string("written");
      return std::string("not written: ") + std::strerror(errno);
    });
    // EACCES is expected: the write is refused, and the file is not replaced by a rename.
    EXPECT_EQ(result, "not written: Permission denied");
    EXPECT_EQ(kxtest::ReadFile(file), original);
    EXPECT_EQ(ModeOf(file), c.mode);
    // The same inode means the file was neither replaced nor recreated.
    EXPECT_EQ(InodeOf(file), inode);
    EXPECT_EQ(kxtest::DirectoryEntries(dir), entries);  // no temporary file left behind
  }
}

TEST(SettingsFileSafety, FileTheUserMayWriteIsStillReplacedWhole) {
  const ConfHolder store;
  // 0200 is write-only, and the file is still replaced; 0644 ends at 0600 as well.
  for (const mode_t mode : {0600, 0644, 0200}) {
    SCOPED_TRACE(std::to_string(mode));
    const std::string dir = UserDirWithSettings("old", kxtest::kNobody, mode);
    const std::string file = dir + "/korvex.ini";
    const ino_t inode = InodeOf(file);
    const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
      return std::string(store.CreateIniFile(file, T::AllParts) ? "written" : "not written");
    });
    EXPECT_EQ(result, "written");
    EXPECT_EQ(kxtest::ReadFile(file), Written(store));
    EXPECT_EQ(ModeOf(file), 0600u);
    // A new file was renamed over the old one, not the old one rewritten in place.
    EXPECT_NE(InodeOf(file), inode);
    EXPECT_EQ(kxtest::DirectoryEntries(dir), std::set<std::string>{"korvex.ini"});
  }
}

TEST(SettingsFileSafety, DeviceIsWrittenInPlace) {
  const ConfHolder store;
  // A character device is written in place rather than replaced by a rename, so /dev/null stays a
  // device.
  EXPECT_TRUE(store.CreateIniFile("/dev/null", T::AllParts));
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace

// --- What the dialogs store, through a save and a restart -----------------------

namespace {

// A value a dialog can store, saved to the settings file and read by a new store,
// as the next start of the program reads it.
struct HostileValue {
  const char* case_name;
  const char* variable;
  std::string text;      // for a string variable
  StringList items;      // for a list variable
};

// gtest prints the case name instead of the struct's bytes.
void PrintTo(const HostileValue& c, std::ostream* out) { *out << c.case_name; }

// 2000 items of about 62 characters, each with a comma, blanks and quotes. Together they come to
// well over 65,534 characters, so the writer must spread the list over several lines.
StringList ManyExcludedPaths() {
  StringList paths;
  for (int i = 0; i < 2000; ++i)
    paths.push_back("/home/user/Documents/projects, old/folder \"" + std::to_string(i) + "\"/build output");
  return paths;
}

const HostileValue kHostileValues[] = {
    {"PasswordWithBlanks", "UD_ProxyPassword", "correct horse battery staple", {}},
    {"LoginWithBlanksAndBackslash", "UD_ProxyLogin", "DOMAIN\\John Smith", {}},
    {"PasswordWithBlanksAtItsEnds", "UD_ProxyPassword", "  pass word ", {}},
    {"PasswordInQuotes", "UD_ProxyPassword", "\"secret\"", {}},
    {"PasswordEndingInABackslash", "UD_ProxyPassword", "pa ss\\", {}},
    {"PasswordOfSeparators", "UD_ProxyPassword", "a=b; #c, [Updater]", {}},
    {"QuoteInsideAQuotedValue", "LogFileName", "/home/u/a\" b/scan.log", {}},
    {"QuotedValueEndingInABackslash", "LogFileName", "/home/u/my logs\\", {}},
    {"QuotedValueEndingInBackslashQuote", "LogFileName", "/home/u/x\\\"", {}},
    {"EmptiedLogFileMeansNoLog", "LogFileName", "", {}},
    {"EmptiedUpdaterLog", "UD_LogFileName", "", {}},
    {"EmptiedWordWithADefault", "RenameFilesTo", "", {}},
    {"BlanksOnly", "GUI_DocPath", "   ", {}},
    {"NotUtf8", "LogFileName", "/home/caf\xe9/scan \xff.log", {}},
    {"TwoThousandExcludedPaths", "ExcludePaths", "", ManyExcludedPaths()},
    {"OneItemLongerThanALineOfOld", "ExcludePaths", "", {"/a", std::string(70000, 'x') + " \"y\\", "/b"}},
    {"EmptyItemsKept", "GUI_DefaultPaths", "", {"", "/win/a b", ""}},
};

class SettingsSavedAndRestarted : public ::testing::TestWithParam<HostileValue> {};

TEST_P(SettingsSavedAndRestarted, ReadsBackUnchanged) {
  const HostileValue& c = GetParam();
  ConfHolder store;
  // String variables take the text. List variables, and any QuotedList even with no items, take
  // the items.
  if (c.items.empty() && store.Find(c.variable)->type != T::QuotedList)
    store.SetValueS(c.variable, c.text);
  else
    store.SetList(c.variable, c.items);
  const std::string path = kxtest::MakeTempDir() + "/settings.ini";
  ASSERT_TRUE(store.CreateIniFile(path, T::AllParts));
  ConfHolder restarted;
  kxtest::CaptureFd err(2);
  ASSERT_TRUE(restarted.ReadIniFile(path));
  // No message on standard error and no ReadProblems are allowed for any of these values.
  EXPECT_EQ(err.Stop(), "");
  EXPECT_EQ(kxtest::RenderVariable(restarted, c.variable), kxtest::RenderVariable(store, c.variable));
  EXPECT_EQ(restarted.ReadProblems(), std::vector<std::string>{});
  // Earlier versions read lines of up to 65,534 characters: only an item that is
  // longer on its own makes a longer line.
  std::istringstream lines(kxtest::ReadFile(path));
  for (std::string line; std::getline(lines, line);)
    if (line.find(std::string(70000, 'x')) == std::string::npos) {
      EXPECT_LE(line.size(), 65534u) << line.substr(0, 60);
    }
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsSavedAndRestarted, ::testing::ValuesIn(kHostileValues),
                         [](const ::testing::TestParamInfo<HostileValue>& info) { return std::string(info.param.case_name); });

// Lines as users edit them by hand: each is read, or named, and every line after
// it is read.
struct HandEdited {
  const char* case_name;
  std::string text;
  const char* variable;
  const char* expected;
  // The ReadProblems entries expected: "line N: " followed by the line as read.
  std::vector<std::string> problems;
};

void PrintTo(const HandEdited& c, std::ostream* out) { *out << c.case_name; }

// In UnreadableYesNoIsNamed the carriage return shows up as a trailing blank. In
// OtherSectionStillEndsOne, [Daemon] ends the scanner section, so InfectedFiles keeps its default,
// Report.
const HandEdited kHandEdited[] = {
    {"NoBlanksAroundTheEqualsSign", "[Scanner]\nInfectedFiles=Delete\n", "InfectedFiles", "Delete", {}},
    {"StrayLineDoesNotEndItsSection", "[Scanner]\nScanPriority [0]\nInfectedFiles = Delete\n", "InfectedFiles",
     "Delete", {"line 2: ScanPriority [0]"}},
    {"UnreadableNumberIsNamed", "[GUI]\nGUI_MainTabsPos = two\nGUI_FastMode = Yes\n", "GUI_FastMode", "Yes",
     {"line 2: GUI_MainTabsPos = two"}},
    {"UnreadableYesNoIsNamed", "[GUI]\r\nGUI_ShowMenu = True\r\nGUI_FastMode = Yes\r\n", "GUI_FastMode", "Yes",
     {"line 2: GUI_ShowMenu = True "}},
    {"UnclosedQuoteIsNamed", "[Scanner]\nLogFileName = \"/ab\nInfectedFiles = Delete\n", "InfectedFiles", "Delete",
     {"line 2: LogFileName = \"/ab"}},
    {"PasswordWithBlanksByHand", "[Updater]\nProxyPassword = correct horse battery staple\n", "UD_ProxyPassword",
     "correct horse battery staple", {}},
    {"QuotedPasswordByHand", "[Updater]\nProxyPassword=\"two words\"\n", "UD_ProxyPassword", "two words", {}},
    {"OtherSectionStillEndsOne", "[Scanner]\n[Daemon]\nInfectedFiles = Delete\n", "InfectedFiles", "Report", {}},
};

class SettingsEditedByHand : public ::testing::TestWithParam<HandEdited> {};

TEST_P(SettingsEditedByHand, EachLineIsReadOrNamed) {
  const HandEdited& c = GetParam();
  ConfHolder store;
  Parse(store, c.text);
  EXPECT_EQ(kxtest::RenderVariable(store, c.variable), c.expected);
  EXPECT_EQ(store.ReadProblems(), c.problems);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsEditedByHand, ::testing::ValuesIn(kHandEdited),
                         [](const ::testing::TestParamInfo<HandEdited>& info) { return std::string(info.param.case_name); });

}  // namespace
