// Taking over the scanner's own settings file into the user's settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ConfHolder.h"
#include "SystemPaths.h"
#include "ConfTestSupport.h"
#include "TestSupport.h"

namespace {

using T = ConfHolder;

// The user's tree under HOME, with a trailing slash so that names can be appended directly. Every
// path the import is expected to produce is built from it.
std::string BaseDir() { return std::string(std::getenv("HOME")) + "/.korvex/"; }


// Returns the exact text CreateIniFile gives for the store. The file that the import writes must
// match this text byte for byte.
std::string Written(const ConfHolder& store) {
  const std::string path = kxtest::MakeTempDir("written") + "/s.ini";
  EXPECT_TRUE(store.CreateIniFile(path, T::AllParts));
  return kxtest::ReadFile(path);
}

// Places text where the import reads by default, kx::ScannerIniFile. A store's ScannerIniFileName
// can point elsewhere, as the last test shows.
void WriteScannerFile(const std::string& text) {
  kxtest::WriteFile(kx::ScannerIniFile, text);
}

// The store the import is run on; its settings file lies in the user's tree.
class ScannerImport : public ::testing::Test {
 protected:
  // mkdir must succeed, so each test starts without the tree. The import then writes korvex.ini
  // into it.
  void SetUp() override { ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0); }
  // The user's settings file that the import writes when the store keeps its default
  // GUI_MyIniFileName.
  std::string SettingsFile() const { return BaseDir() + "korvex.ini"; }
};

// A scanner file whose values differ from what the import keeps wherever a rule of its own
// applies: Delete actions, No for LimitLog and Quarantine, Debug, Batch, Yes for CronSummary, an
// empty QuarantinePath and /opt/elsewhere as the updater's program path.
const char kSystemScannerFile[] =
    "; the scanner's own settings\n"
    "[Scanner]\n"
    "EnginePath = \"/opt/korvex/lib/korvex32.dll\"\n"
    "VirusBase = \"/var/korvex/bases/*.vdb\"\n"
    "LngFileName = \"/opt/korvex/lib/english.kxl\"\n"
    "UpdatePath = \"/var/korvex/update\"\n"
    "TempPath = \"/var/tmp\"\n"
    "LogFileName = \"/var/log/korvex/scanner.log\"\n"
    "MailCommand = \"/usr/bin/mail root\"\n"
    "LimitLog = No\n"
    "Quarantine = No\n"
    "QuarantinePath = \"\"\n"
    "MaxArchiveLevel = 3\n"
    "OutputMode = Batch\n"
    "ActionAdware = Delete\n"
    "ActionDialers = Delete\n"
    "ActionJokes = Delete\n"
    "ActionRiskware = Delete\n"
    "ActionHacktools = Delete\n"
    "[Updater]\n"
    "KvlFile = \"/var/korvex/bases/update.kvl\"\n"
    "CustomKvlFile = \"/var/korvex/bases/custom.kvl\"\n"
    "LogFileName = \"/var/log/korvex/updater.log\"\n"
    "LogLevel = Debug\n"
    "CronSummary = Yes\n"
    "ProgramPath = \"/opt/elsewhere\"\n"
    "SignedReader = \"/opt/elsewhere/read_signed\"\n"
    "Timeout = 60\n";

TEST_F(ScannerImport, SystemLocationsBecomeLinkSourcesAndPathsPointIntoTheTree) {
  WriteScannerFile(kSystemScannerFile);
  ConfHolder store;
  // Returns true when the user's settings file was written; FailedWriteIsTheResult shows the false
  // case.
  EXPECT_TRUE(store.CopyIniFileFromKorvexScanner());
  const std::string base = BaseDir();

  // The system locations are kept as the sources of the tree's links.
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigLibDll"), "/opt/korvex/lib/*.dll");
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigVirusBase"), "/var/korvex/bases/*.vdb");
  // GUI_OrigKvl is the directory of the updater's KvlFile, /var/korvex/bases/update.kvl, with
  // *.kvl. WithoutVirusBase shows the tree's own directory when KvlFile is absent.
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigKvl"), "/var/korvex/bases/*.kvl");
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigLibKxl"), "/opt/korvex/lib/*.kxl");
  // The scanner's and the updater's own paths now lie inside the tree.
  EXPECT_EQ(kxtest::RenderVariable(store, "VirusBase"), base + "local-bases/*.vdb|" + base + "local-bases/*.VDB");
  // The single VirusBase mask becomes two masks in local-bases, one lower case and one upper case.
  // The engine keeps its file name, korvex32.dll, but moves into local-lib.
  EXPECT_EQ(kxtest::RenderVariable(store, "EnginePath"), base + "local-lib/korvex32.dll");
  // The language file is local-lib/russian.kxl, whatever the scanner's file named; here it named
  // english.kxl.
  EXPECT_EQ(kxtest::RenderVariable(store, "LngFileName"), base + "local-lib/russian.kxl");
  EXPECT_EQ(kxtest::RenderVariable(store, "UpdatePath"), base + "update");
  EXPECT_EQ(kxtest::RenderVariable(store, "TempPath"), base + "temp");
  EXPECT_EQ(kxtest::RenderVariable(store, "LogFileName"), base + "logs/scanner.log");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_LogFileName"), base + "logs/updater.log");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_KvlFile"), base + "local-bases/update.kvl");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_CustomKvlFile"), base + "local-bases/custom.kvl");
  // MailCommand is a fresh store's default, not /usr/bin/mail root from the file.
  EXPECT_EQ(kxtest::RenderVariable(store, "MailCommand"), kxtest::RenderVariable(ConfHolder(), "MailCommand"));
  // UD_LogLevel, LimitLog, Quarantine and the five actions are forced, so Debug, No, No and Delete
  // from the file all give way.
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_LogLevel"), "Warning");
  EXPECT_EQ(kxtest::RenderVariable(store, "LimitLog"), "Yes");
  EXPECT_EQ(kxtest::RenderVariable(store, "Quarantine"), "Yes");
  // The file's empty QuarantinePath becomes the tree's quarantine directory.
  EXPECT_EQ(kxtest::RenderVariable(store, "QuarantinePath"), base + "quarantine");
  for (const char* action : {"ActionAdware", "ActionDialers", "ActionJokes", "ActionRiskware", "ActionHacktools"})
    EXPECT_EQ(kxtest::RenderVariable(store, action), "Report") << action;
  // Settings without a rule of their own come from the scanner's file.
  EXPECT_EQ(kxtest::RenderVariable(store, "MaxArchiveLevel"), "3");
  // Timeout has no rule of its own, so the file's 60 replaces the default of 30 shown in the
  // writer tests.
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_Timeout"), "60");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_SignedReader"), "/opt/elsewhere/read_signed");
  // Forced by the reader whatever the scanner's file said.
  EXPECT_EQ(kxtest::RenderVariable(store, "OutputMode"), "Terminal");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_CronSummary"), "No");
  // Another store takes the scanner path of the main store.
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_ScannerPath"), "/opt/korvex");
  EXPECT_EQ(kxtest::RenderVariable(store, "UD_ProgramPath"), "/opt/korvex");

  // Every set clears the flag; a scanner variable the file did not name keeps it.
  EXPECT_FALSE(store.GetComment("VirusBase"));
  EXPECT_FALSE(store.GetComment("ActionRiskware"));
  EXPECT_TRUE(store.GetComment("ScanPriority"));

  // The result is the user's settings file, owner-only.
  EXPECT_EQ(kxtest::ReadFile(SettingsFile()), Written(store));
  struct stat st;
  ASSERT_EQ(stat(SettingsFile().c_str(), &st), 0);
  // Only owner read and write remain once the file-type bits are masked off.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// When the importing store is the main store, its GUI_ScannerPath takes the updater's ProgramPath
// from the file.
TEST_F(ScannerImport, TheMainStoreKeepsTheScannersProgramPath) {
  WriteScannerFile(kSystemScannerFile);
  EXPECT_TRUE(getMainConf().CopyIniFileFromKorvexScanner());
  EXPECT_EQ(kxtest::RenderVariable(getMainConf(), "GUI_ScannerPath"), "/opt/elsewhere");
}

TEST_F(ScannerImport, WithoutVirusBaseTheOriginalsAreThePreviousMasks) {
  WriteScannerFile("[Scanner]\nEnginePath = \"/opt/korvex/lib/korvex32.dll\"\n");
  ConfHolder store;
  // A fresh store's VirusBase. With no VirusBase in the file, both the original masks and the
  // working masks stay at this value.
  const std::string before = kxtest::RenderVariable(store, "VirusBase");
  EXPECT_TRUE(store.CopyIniFileFromKorvexScanner());
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigVirusBase"), before);
  EXPECT_EQ(kxtest::RenderVariable(store, "VirusBase"), before);
  // The updater's base list was not named either: its directory is the tree's own.
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigKvl"), BaseDir() + "local-bases/*.kvl");
}

TEST_F(ScannerImport, BaseDirectoryIsExcludedOnce) {
  WriteScannerFile("[Scanner]\nHeuristicAnalysis = No\n");
  ConfHolder store;
  EXPECT_TRUE(store.CopyIniFileFromKorvexScanner());
  // The file names no ExcludePaths. The default list already ends with the tree, and the tree is
  // not added a second time.
  EXPECT_EQ(kxtest::RenderVariable(store, "ExcludePaths"), "/proc|/sys|/dev|" + BaseDir());

  // Here the file's list replaces the default, so /sys and /dev are gone and the tree is appended
  // at the end.
  WriteScannerFile("[Scanner]\nExcludePaths = \"/proc\", \"/mnt\"\n");
  ConfHolder other;
  EXPECT_TRUE(other.CopyIniFileFromKorvexScanner());
  EXPECT_EQ(kxtest::RenderVariable(other, "ExcludePaths"), "/proc|/mnt|" + BaseDir());
}

TEST_F(ScannerImport, WithoutScannerFileTheStoreIsWrittenAsItIs) {
  ConfHolder store;
  store.SetValueS("GUI_CheckMode", "Fast");
  const std::string expected = Written(store);
  // No scanner file exists, yet the import still succeeds and writes the store unchanged,
  // GUI_CheckMode included.
  EXPECT_TRUE(store.CopyIniFileFromKorvexScanner());
  EXPECT_EQ(kxtest::ReadFile(SettingsFile()), expected);
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_CheckMode"), "Fast");
  EXPECT_EQ(Written(store), expected);
}

TEST_F(ScannerImport, FailedWriteIsTheResult) {
  WriteScannerFile(kSystemScannerFile);
  ConfHolder store;
  // The import writes to the store's GUI_MyIniFileName. A directory that does not exist makes that
  // write fail, and with it the import's result.
  store.SetValueS("GUI_MyIniFileName", BaseDir() + "missing/korvex.ini");
  EXPECT_FALSE(store.CopyIniFileFromKorvexScanner());
  // The import itself took place.
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigLibDll"), "/opt/korvex/lib/*.dll");
}

TEST_F(ScannerImport, ScannerFileNamedByTheStore) {
  const std::string other = kxtest::MakeTempDir() + "/other.ini";
  kxtest::WriteFile(other, "[Scanner]\nEnginePath = \"/srv/engine/korvex32.dll\"\n");
  WriteScannerFile(kSystemScannerFile);
  ConfHolder store;
  // ScannerIniFileName overrides the default location, so the file written to kx::ScannerIniFile
  // just before must be ignored.
  store.ScannerIniFileName = other;
  EXPECT_TRUE(store.CopyIniFileFromKorvexScanner());
  EXPECT_EQ(kxtest::RenderVariable(store, "GUI_OrigLibDll"), "/srv/engine/*.dll");
}

}  // namespace
