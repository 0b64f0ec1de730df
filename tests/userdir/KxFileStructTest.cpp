// The per-user directory tree: its directories, the links to the installed bases
// and libraries, the sweep of dead links, and the small path and date helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>

#include "ConfHolder.h"
#include "KxFileStruct.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace {

// The paths are rebuilt from HOME on each call, so they follow whatever HOME holds when the test
// runs.
std::string BaseDir() { return std::string(std::getenv("HOME")) + "/.korvex/"; }
std::string Bases() { return BaseDir() + "local-bases"; }
std::string Libs() { return BaseDir() + "local-lib"; }


std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  // readlink does not add a terminating NUL, so the string is cut at the returned length. A
  // missing path or a non-link yields the marker text, which then shows up as a readable mismatch
  // in EXPECT_EQ.
  return length < 0 ? std::string("<not a link>") : std::string(target, static_cast<std::size_t>(length));
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// When the entry itself was made: a link made anew gets a new time even when it
// reuses the inode number of the one it replaced.
long long MadeAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  // lstat times the link itself rather than its target, and the result is folded into nanoseconds:
  // tv_sec 5 with tv_nsec 7 gives 5000000007. A failed lstat returns 0, which is why callers
  // assert a nonzero first value.
  return static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

// File times have the resolution of the kernel's clock tick; a pause makes the next
// file measurably newer.
void LetTimePass() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The sandbox's view of the system starts as the machine's; a machine whose ClamAV
// keeps databases would add links that these tests do not expect. Removed from the
// sandbox's copy-on-write view only.
class NoSystemDatabases : public ::testing::Environment {
 public:
  void SetUp() override {
    // Every entry of the ClamAV database directory is deleted below, so the test refuses to start
    // outside the sandbox, which it detects by the KX_SANDBOX variable.
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this test empties " << kx::ClamAVDatabaseDir;
    // Each name is removed with rm -rf, wrapped in single quotes so that spaces in a name stay
    // inside one argument.
    for (const std::string& name : kxtest::DirectoryEntries(kx::ClamAVDatabaseDir))
      ASSERT_EQ(std::system(("rm -rf '" + std::string(kx::ClamAVDatabaseDir) + "/" + name + "'").c_str()), 0);
  }
};
// Registering at static initialisation makes gtest run SetUp before the first test. gtest takes
// ownership of the environment object.
const auto* const kNoSystemDatabases = ::testing::AddGlobalTestEnvironment(new NoSystemDatabases);

void SystemFixtures() {
  kxtest::WriteFile("/var/korvex/bases/daily.vdb", "daily");
  kxtest::WriteFile("/var/korvex/bases/MAIN.VDB", "main");
  kxtest::WriteFile("/var/korvex/bases/update.kvl", "kvl");
  kxtest::WriteFile("/var/korvex/bases/readme.txt", "text");
  kxtest::WriteFile("/var/korvex/bases/old.vdb.bak", "backup");
  ASSERT_EQ(mkdir("/var/korvex/bases/archive.vdb", 0755), 0);  // a directory that matches
  kxtest::WriteFile("/opt/korvex/lib/korvex32.dll", "engine");
  kxtest::WriteFile("/opt/korvex/lib/russian.kxl", "language");
  kxtest::WriteFile("/opt/korvex/lib/korvex.so", "other");
}

TEST(UserTree, FirstStartCreatesTheTreeAndLinksBasesAndLibraries) {
  SystemFixtures();
  // The created directories' modes depend on the umask, so it is pinned to 022 and restored
  // straight after the call.
  const mode_t previous = umask(022);
  KxFileStruct::MakeMyDirStruct();
  umask(previous);

  // The empty name checks the base directory itself along with its five subdirectories.
  for (const char* dir : {"", "temp", "local-bases", "logs", "update", "local-lib"}) {
    struct stat st;
    ASSERT_EQ(stat((BaseDir() + dir).c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0754u) << dir;  // 0774 less the umask
  }
  // Nothing besides the five subdirectories may appear in the base directory.
  EXPECT_EQ(kxtest::DirectoryEntries(BaseDir()), (std::set<std::string>{"temp", "local-bases", "logs", "update", "local-lib"}));
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), (std::set<std::string>{"daily.vdb", "MAIN.VDB", "update.kvl"}));
  EXPECT_EQ(kxtest::DirectoryEntries(Libs()), (std::set<std::string>{"korvex32.dll", "russian.kxl"}));
  EXPECT_EQ(LinkTarget(Bases() + "/daily.vdb"), "/var/korvex/bases/daily.vdb");
  EXPECT_EQ(LinkTarget(Bases() + "/MAIN.VDB"), "/var/korvex/bases/MAIN.VDB");
  EXPECT_EQ(LinkTarget(Bases() + "/update.kvl"), "/var/korvex/bases/update.kvl");
  EXPECT_EQ(LinkTarget(Libs() + "/korvex32.dll"), "/opt/korvex/lib/korvex32.dll");
  EXPECT_EQ(LinkTarget(Libs() + "/russian.kxl"), "/opt/korvex/lib/russian.kxl");
  // Reading through the link reaches the system file's contents, so the link resolves and does not
  // merely exist.
  EXPECT_EQ(kxtest::ReadFile(Libs() + "/korvex32.dll"), "engine");
}

TEST(UserTree, ExistingPathsAreKeptAndMissingOnesMade) {
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  kxtest::WriteFile(BaseDir() + "logs/scanner.log", "log");
  // A link to a directory counts as the directory.
  ASSERT_EQ(mkdir((BaseDir() + "real-temp").c_str(), 0700), 0);
  ASSERT_EQ(symlink((BaseDir() + "real-temp").c_str(), (BaseDir() + "temp").c_str()), 0);
  KxFileStruct::MakeMyDirStruct();
  struct stat st;
  ASSERT_EQ(stat(BaseDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(kxtest::ReadFile(BaseDir() + "logs/scanner.log"), "log");
  EXPECT_TRUE(IsLink(BaseDir() + "temp"));
  // update was missing and must have been created.
  EXPECT_EQ(stat((BaseDir() + "update").c_str(), &st), 0);
}

// Within local-bases, a private file older than its system counterpart is replaced by a link,
// while a newer one is kept. The pauses make the mtimes differ measurably.
TEST(UserTree, NewerPrivateCopyStaysOlderOneIsReplacedByALink) {
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Bases().c_str(), 0700), 0);
  // The private "older.vdb" predates its system file; "newer.vdb" was updated later.
  kxtest::WriteFile(Bases() + "/older.vdb", "private old");
  LetTimePass();
  kxtest::WriteFile("/var/korvex/bases/older.vdb", "system");
  kxtest::WriteFile("/var/korvex/bases/newer.vdb", "system");
  LetTimePass();
  kxtest::WriteFile(Bases() + "/newer.vdb", "private new");

  // Expected outcome: older.vdb becomes a link to the system file, and newer.vdb stays a regular
  // file with its private content.
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(LinkTarget(Bases() + "/older.vdb"), "/var/korvex/bases/older.vdb");
  EXPECT_FALSE(IsLink(Bases() + "/newer.vdb"));
  EXPECT_EQ(kxtest::ReadFile(Bases() + "/newer.vdb"), "private new");
}

// A second run finds the link already pointing at the same source. It must print nothing, and it
// must not recreate the link, which would change its ctime.
TEST(UserTree, LinkToTheSameSourceIsLeftAlone) {
  SystemFixtures();
  KxFileStruct::MakeMyDirStruct();
  const long long first = MadeAt(Bases() + "/daily.vdb");
  ASSERT_NE(first, 0);
  LetTimePass();
  kxtest::CaptureFd err(2);
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(err.Stop(), "");
  EXPECT_EQ(MadeAt(Bases() + "/daily.vdb"), first);
}

TEST(UserTree, SystemFileNewerThanAnExistingLinkIsLinkedAfresh) {
  SystemFixtures();
  KxFileStruct::MakeMyDirStruct();
  // The link now leads to a private file older than the system one.
  kxtest::WriteFile(BaseDir() + "private.vdb", "private");
  ASSERT_EQ(unlink((Bases() + "/daily.vdb").c_str()), 0);
  ASSERT_EQ(symlink((BaseDir() + "private.vdb").c_str(), (Bases() + "/daily.vdb").c_str()), 0);
  LetTimePass();
  kxtest::WriteFile("/var/korvex/bases/daily.vdb", "daily 2");
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(LinkTarget(Bases() + "/daily.vdb"), "/var/korvex/bases/daily.vdb");
  EXPECT_EQ(kxtest::ReadFile(BaseDir() + "private.vdb"), "private");
}

// The dangling link already holds the name, so creating the new link fails with EEXIST and is
// reported. The sweep at the end of the same run removes the dead link, and the following run
// links the name properly.
TEST(UserTree, DanglingLinkInTheWayIsReportedSweptAndReplacedNextTime) {
  SystemFixtures();
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Bases().c_str(), 0700), 0);
  ASSERT_EQ(symlink("/var/korvex/gone/daily.vdb", (Bases() + "/daily.vdb").c_str()), 0);

  kxtest::CaptureFd err(2);
  KxFileStruct::MakeMyDirStruct();
  const std::string errors = err.Stop();
  // The whole of stderr must be exactly this one line: the prefix, then strerror(EEXIST), then a
  // newline.
  EXPECT_EQ(errors, std::string("CopyMaskFilesToDir: symlink error:: ") + std::strerror(EEXIST) + "\n");
  struct stat st;
  EXPECT_NE(lstat((Bases() + "/daily.vdb").c_str(), &st), 0);  // swept at the end of the same run
  EXPECT_EQ(LinkTarget(Bases() + "/MAIN.VDB"), "/var/korvex/bases/MAIN.VDB");  // the others were made

  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(LinkTarget(Bases() + "/daily.vdb"), "/var/korvex/bases/daily.vdb");
}

// Deleting a system file leaves a dead link behind, which the next run's sweep removes, in
// local-bases and local-lib alike.
TEST(UserTree, DeletedSystemBaseDisappearsFromTheTree) {
  SystemFixtures();
  KxFileStruct::MakeMyDirStruct();
  ASSERT_TRUE(IsLink(Bases() + "/daily.vdb"));
  ASSERT_EQ(unlink("/var/korvex/bases/daily.vdb"), 0);
  ASSERT_EQ(unlink("/opt/korvex/lib/russian.kxl"), 0);
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), (std::set<std::string>{"MAIN.VDB", "update.kvl"}));
  EXPECT_EQ(kxtest::DirectoryEntries(Libs()), std::set<std::string>{"korvex32.dll"});
}

TEST(UserTree, LinksFollowTheMasksOfTheMainStore) {
  kxtest::WriteFile("/var/korvex/elsewhere/x.vdb", "x");
  kxtest::WriteFile("/var/korvex/elsewhere/y.dll", "y");
  ConfHolder& store = getMainConf();
  store.SetList("GUI_OrigVirusBase", {"/var/korvex/elsewhere/*.vdb"});
  store.SetValueS("GUI_OrigLibDll", "/var/korvex/elsewhere/?.dll");
  store.SetValueS("GUI_MyBasePath", BaseDir() + "my-bases");
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(LinkTarget(BaseDir() + "my-bases/x.vdb"), "/var/korvex/elsewhere/x.vdb");
  EXPECT_EQ(LinkTarget(Libs() + "/y.dll"), "/var/korvex/elsewhere/y.dll");
  EXPECT_TRUE(kxtest::DirectoryEntries(Bases()).empty());
}

TEST(UserTree, MaskWithoutADirectoryLinksNothing) {
  const std::string source = kxtest::MakeTempDir("source");
  const std::string target = kxtest::MakeTempDir("target");
  kxtest::WriteFile(source + "/a.vdb", "a");
  ASSERT_EQ(chdir(source.c_str()), 0);
  KxFileStruct::CreatSymLinksForMaskFilesInDir("*.vdb", target);
  EXPECT_TRUE(kxtest::DirectoryEntries(target).empty());
  KxFileStruct::CreatSymLinksForMaskFilesInDir(source + "/*.vdb", target);
  EXPECT_EQ(kxtest::DirectoryEntries(target), std::set<std::string>{"a.vdb"});
}

// A source directory that does not exist produces no message and no links. ClearAllDeadLinks on a
// missing directory must simply return.
TEST(UserTree, MissingSourceDirectoryOrTargetIsNoError) {
  const std::string target = kxtest::MakeTempDir("target");
  kxtest::CaptureFd err(2);
  KxFileStruct::CreatSymLinksForMaskFilesInDir("/var/korvex/none/*.vdb", target);
  EXPECT_EQ(err.Stop(), "");
  EXPECT_TRUE(kxtest::DirectoryEntries(target).empty());
  KxFileStruct::ClearAllDeadLinks("/var/korvex/none");
}

// ? matches exactly one character, and the case must match. Under a?.vdb, only a1.vdb qualifies:
// a22 has two characters, A3 is upper-case, b lacks the a, and a4.VDB has the wrong extension
// case.
TEST(UserTree, PatternMatchesTheWholePathCaseSensitively) {
  const std::string source = kxtest::MakeTempDir("source");
  const std::string target = kxtest::MakeTempDir("target");
  for (const char* name : {"a1.vdb", "a22.vdb", "A3.vdb", "b.vdb", "a4.VDB"}) kxtest::WriteFile(source + "/" + name, "");
  KxFileStruct::CreatSymLinksForMaskFilesInDir(source + "/a?.vdb", target);
  EXPECT_EQ(kxtest::DirectoryEntries(target), std::set<std::string>{"a1.vdb"});
  // The star also spans directory separators of the composed path.
  const std::string all = kxtest::MakeTempDir("all");
  // The pattern is matched against the full path, so a trailing * covers all five files.
  KxFileStruct::CreatSymLinksForMaskFilesInDir(source + "/*", all);
  EXPECT_EQ(kxtest::DirectoryEntries(all).size(), 5u);
}

TEST(UserTree, NamesThatAreNotUtf8AreSkippedSafely) {
  const std::string source = kxtest::MakeTempDir("source");
  const std::string target = kxtest::MakeTempDir("target");
  kxtest::WriteFile(source + "/\xf0", "");
  kxtest::WriteFile(source + "/ok", "");
  KxFileStruct::CreatSymLinksForMaskFilesInDir(source + "/?", target);
  EXPECT_EQ(kxtest::DirectoryEntries(target), (std::set<std::string>{}));
  KxFileStruct::CreatSymLinksForMaskFilesInDir(source + "/??", target);
  EXPECT_EQ(kxtest::DirectoryEntries(target), std::set<std::string>{"ok"});
}

// Only dangling links go. dead points at a missing file, dead-chain is a relative link to dead,
// and loop points at itself. The regular file, the subdirectory and the live link stay.
TEST(UserTree, ClearAllDeadLinksRemovesOnlyDanglingLinks) {
  const std::string dir = kxtest::MakeTempDir("sweep");
  kxtest::WriteFile(dir + "/file", "f");
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir + "/file").c_str(), (dir + "/live").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/missing").c_str(), (dir + "/dead").c_str()), 0);
  ASSERT_EQ(symlink("dead", (dir + "/dead-chain").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  KxFileStruct::ClearAllDeadLinks(dir);
  EXPECT_EQ(kxtest::DirectoryEntries(dir), (std::set<std::string>{"file", "sub", "live"}));
}

// --- Helpers ---------------------------------------------------------------------

TEST(UserTreeHelpers, GetFileExt) {
  // The extension is the text after the last dot of the final path component. A dot in a directory
  // name ("/a.b/c") or a trailing dot gives "". A bare ".profile" gives "", while
  // "/home/u/.profile" gives "profile". Case is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"archive.tar.gz", "gz"}, {".profile", ""}, {"/a.b/c", ""}, {"noext", ""}, {"a.", ""},
      {"/home/u/.profile", "profile"}, {"x.EXE", "EXE"}, {"", ""},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(KxFileStruct::GetFileExt(path), ext) << path;
}

TEST(UserTreeHelpers, MoveToTop) {
  // The parent is returned with a trailing slash, and one trailing slash on the input is ignored.
  // The root and "" both give "/", and a bare name gives "./".
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b", "/a/"}, {"/a/b/", "/a/"}, {"/a", "/"}, {"/", "/"}, {"", "/"}, {"a", "./"}, {"/a/b/c.txt", "/a/b/"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(KxFileStruct::MoveToTop(path), parent) << path;
}

TEST(UserTreeHelpers, CmptDateInString) {
  // Fields compare from most significant to least (year, month, day, hour, minute, second), and
  // the result is the difference of the first field that differs. 2007 against 2008 gives -1.
  // Month 03 against 02 gives 1, though the day and hour favour the other date. For 12:00:00
  // against 10:59:59 the result is 2, not a count of seconds.
  EXPECT_LT(KxFileStruct::CmptDateInString("31/12/2007 23:59:59", "01/01/2008 00:00:00"), 0);
  EXPECT_EQ(KxFileStruct::CmptDateInString("31/12/2007 23:59:59", "01/01/2008 00:00:00"), -1);
  EXPECT_EQ(KxFileStruct::CmptDateInString("01/03/2008 00:00:00", "28/02/2008 23:00:00"), 1);
  EXPECT_EQ(KxFileStruct::CmptDateInString("05/06/2008 10:20:30", "05/06/2008 10:20:30"), 0);
  EXPECT_EQ(KxFileStruct::CmptDateInString("05/06/2008 10:20:30", "05/06/2008 10:20:45"), -15);
  EXPECT_EQ(KxFileStruct::CmptDateInString("05/06/2008 12:00:00", "05/06/2008 10:59:59"), 2);
  // Missing fields count as 0.
  EXPECT_EQ(KxFileStruct::CmptDateInString("05/06/2008", "05/06/2008 00:00:00"), 0);
  EXPECT_EQ(KxFileStruct::CmptDateInString("", "00/00/0000 00:00:00"), 0);
  // "junk" parses as all zeros, so the year 0 against 1 gives -1.
  EXPECT_EQ(KxFileStruct::CmptDateInString("junk", "01/01/0001"), -1);
  // Absurd numbers saturate instead of overflowing.
  EXPECT_GT(KxFileStruct::CmptDateInString("01/01/99999999999999999999", "01/01/2008"), 0);
}

// TZ is set to UTC so the formatted dates do not depend on the machine. The date reported is the
// later of mtime and ctime, in the same dd/mm/yyyy hh:mm:ss form that CmptDateInString reads.
TEST(UserTreeHelpers, GetFileSizeAndDate) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct stat st = {};
  st.st_mtime = 1199145599;  // 31/12/2007 23:59:59
  st.st_ctime = 1199145600;  // 01/01/2008 00:00:00, the later one
  st.st_size = 1234;
  std::string date, size;
  KxFileStruct::GetFileSizeAndDate(st, date, size);
  EXPECT_EQ(date, "01/01/2008 00:00:00");
  EXPECT_EQ(size, "1234");
  st.st_mtime = 1212661230;  // 05/06/2008 10:20:30
  // Five GiB exceeds 32 bits, and the size must still print in full as 5368709120.
  st.st_size = 5LL * 1024 * 1024 * 1024;
  KxFileStruct::GetFileSizeAndDate(st, date, size);
  EXPECT_EQ(date, "05/06/2008 10:20:30");
  EXPECT_EQ(size, "5368709120");
  std::string earlier, ignored;
  // With both times earlier, the produced date must compare below the previous one, so the output
  // round-trips through CmptDateInString.
  st.st_mtime = st.st_ctime = 1199145599;
  KxFileStruct::GetFileSizeAndDate(st, earlier, ignored);
  EXPECT_LT(KxFileStruct::CmptDateInString(earlier, date), 0);
}

TEST(UserTreeHelpers, FileNameEncodingConversions) {
  // G_FILENAME_ENCODING is the GLib setting for the on-disk filename encoding. Both conversions
  // work in place on the string.
  setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
  std::string name = "caf\xc3\xa9";  // UTF-8
  KxFileStruct::ConvertUTF8ToFilename(name);
  EXPECT_EQ(name, "caf\xe9");
  KxFileStruct::ConvertFilenameToUTF8(name);
  EXPECT_EQ(name, "caf\xc3\xa9");
  std::string not_utf8 = "bad\xff";
  KxFileStruct::ConvertUTF8ToFilename(not_utf8);
  EXPECT_EQ(not_utf8, "bad\xff");  // unchanged when it cannot be converted
  std::string unrepresentable = "\xe2\x82\xac";  // the euro sign has no Latin-1 form
  KxFileStruct::ConvertUTF8ToFilename(unrepresentable);
  EXPECT_EQ(unrepresentable, "\xe2\x82\xac");
}

TEST(UserTreeHelpers, FileNameConversionFailureInUtf8Locale) {
  // With UTF-8 as the filename encoding, an invalid name is left as it is and a valid one passes
  // through unchanged.
  setenv("G_FILENAME_ENCODING", "UTF-8", 1);
  std::string name = "bad\xff";
  KxFileStruct::ConvertFilenameToUTF8(name);
  EXPECT_EQ(name, "bad\xff");
  std::string good = "gut";
  KxFileStruct::ConvertFilenameToUTF8(good);
  EXPECT_EQ(good, "gut");
}

}  // namespace

namespace {

const std::string kClamAV = kx::ClamAVDatabaseDir;

// Each fixture's contents embed its name, so a read through a link shows which file it reached.
void ClamAVFixture(const std::vector<std::string>& names) {
  for (const std::string& name : names) kxtest::WriteFile(kClamAV + "/" + name, "ClamAV-VDB:" + name);
}

// The links in the user's bases that lead into ClamAV's directory, as "LINK -> TARGET".
std::set<std::string> SystemLinks() {
  std::set<std::string> links;
  for (const std::string& name : kxtest::DirectoryEntries(Bases())) {
    const std::string target = LinkTarget(Bases() + "/" + name);
    // rfind with position 0 is a starts-with test. A non-link yields the "<not a link>" marker and
    // is therefore never counted.
    if (target.rfind(kClamAV + "/", 0) == 0) links.insert(name + " -> " + target);
  }
  return links;
}

}  // namespace

// Database files ending in .cvd, .cld and .cud are linked under their name with .vdb appended. The
// .dat files, local.ndb and the work directory tmp.5f3a.cvd are not.
TEST(SystemDatabases, AFirstStartLinksClamAVsDatabasesBesideTheShippedBase) {
  SystemFixtures();
  ClamAVFixture({"main.cvd", "daily.cld", "bytecode.cvd", "freshclam.dat", "mirrors.dat", "local.ndb"});
  ASSERT_EQ(mkdir((kClamAV + "/tmp.5f3a.cvd").c_str(), 0755), 0);  // freshclam's work directory, say
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()),
            (std::set<std::string>{"daily.vdb", "MAIN.VDB", "update.kvl", "main.cvd.vdb", "daily.cld.vdb",
                                   "bytecode.cvd.vdb"}));
  EXPECT_EQ(SystemLinks(), (std::set<std::string>{"main.cvd.vdb -> " + kClamAV + "/main.cvd",
                                                  "daily.cld.vdb -> " + kClamAV + "/daily.cld",
                                                  "bytecode.cvd.vdb -> " + kClamAV + "/bytecode.cvd"}));
  EXPECT_EQ(kxtest::ReadFile(Bases() + "/main.cvd.vdb"), "ClamAV-VDB:main.cvd");
  // The links are names for the system's files: nothing was written there.
  EXPECT_EQ(kxtest::DirectoryEntries(kClamAV), (std::set<std::string>{"main.cvd", "daily.cld", "bytecode.cvd",
                                                                       "freshclam.dat", "mirrors.dat", "local.ndb",
                                                                       "tmp.5f3a.cvd"}));
}

TEST(SystemDatabases, WithoutThemNothingChanges) {
  SystemFixtures();
  // The environment has already emptied the directory, so rmdir removes it. ENOENT is accepted for
  // the case where it never existed.
  ASSERT_EQ(rmdir(kClamAV.c_str()) == 0 || errno == ENOENT, true);
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), (std::set<std::string>{"daily.vdb", "MAIN.VDB", "update.kvl"}));
}

TEST(SystemDatabases, OfTwoFormsOfADatabaseTheNewestIsLinked) {
  ClamAVFixture({"daily.cvd"});
  LetTimePass();
  ClamAVFixture({"daily.cld"});
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(SystemLinks(), std::set<std::string>{"daily.cld.vdb -> " + kClamAV + "/daily.cld"});
  LetTimePass();
  ClamAVFixture({"daily.cvd"});  // freshclam fetched the whole database anew
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(SystemLinks(), std::set<std::string>{"daily.cvd.vdb -> " + kClamAV + "/daily.cvd"});
}

// The updater keeps its downloads in the user's bases under the same names; with
// them there, the system's older copy of the same database is not loaded as well.
TEST(SystemDatabases, TheUsersOwnCopyOfADatabaseWinsOverTheSystems) {
  // Three system links exist at first. A user file named daily.cvd.vdb then stands in for daily in
  // either form, and a user link to bytecode outside ClamAV's directory stands in for the system
  // bytecode.
  ClamAVFixture({"main.cvd", "daily.cld", "bytecode.cvd"});
  KxFileStruct::MakeMyDirStruct();
  ASSERT_EQ(SystemLinks().size(), 3u);

  kxtest::WriteFile(Bases() + "/daily.cvd.vdb", "downloaded");                 // another form of daily
  kxtest::WriteFile(BaseDir() + "update/bytecode.cvd", "downloaded bytecode");  // kept elsewhere, linked in
  // symlink cannot overwrite the existing link, so the new link is made under a temporary name.
  // rename then swaps it over the old one in one step.
  ASSERT_EQ(symlink((BaseDir() + "update/bytecode.cvd").c_str(), (Bases() + "/bytecode.cvd.vdb.tmp").c_str()), 0);
  ASSERT_EQ(rename((Bases() + "/bytecode.cvd.vdb.tmp").c_str(), (Bases() + "/bytecode.cvd.vdb").c_str()), 0);
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(SystemLinks(), std::set<std::string>{"main.cvd.vdb -> " + kClamAV + "/main.cvd"});
  EXPECT_EQ(kxtest::ReadFile(Bases() + "/daily.cvd.vdb"), "downloaded");
  EXPECT_EQ(kxtest::ReadFile(Bases() + "/bytecode.cvd.vdb"), "downloaded bytecode");
  EXPECT_FALSE(IsLink(Bases() + "/daily.cld.vdb") || IsLink(Bases() + "/daily.cvd.vdb"));

  // The user's copy gone, the system's is linked again at the next start.
  ASSERT_EQ(unlink((Bases() + "/daily.cvd.vdb").c_str()), 0);
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(SystemLinks(), (std::set<std::string>{"main.cvd.vdb -> " + kClamAV + "/main.cvd",
                                                  "daily.cld.vdb -> " + kClamAV + "/daily.cld"}));
}

// A database removed from ClamAV's directory loses its link, and one added there gains a link on
// the next start; no other entries remain.
TEST(SystemDatabases, LaterStartsFollowDatabasesAddedAndRemoved) {
  ClamAVFixture({"main.cvd"});
  KxFileStruct::MakeMyDirStruct();
  ASSERT_EQ(SystemLinks(), std::set<std::string>{"main.cvd.vdb -> " + kClamAV + "/main.cvd"});
  ASSERT_EQ(unlink((kClamAV + "/main.cvd").c_str()), 0);
  ClamAVFixture({"extra.cud"});
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(SystemLinks(), std::set<std::string>{"extra.cud.vdb -> " + kClamAV + "/extra.cud"});
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), std::set<std::string>{"extra.cud.vdb"});
}

// A link made by hand into the system's directory is the user's, and left alone.
TEST(SystemDatabases, EntriesThatAreNotOursAreLeftAlone) {
  // The hand-made link my-main.cvd.vdb and notes.txt must survive beside the two new links. The
  // hand-made link keeps its target.
  ClamAVFixture({"main.cvd", "daily.cld"});
  ASSERT_EQ(mkdir(BaseDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Bases().c_str(), 0700), 0);
  ASSERT_EQ(symlink((kClamAV + "/main.cvd").c_str(), (Bases() + "/my-main.cvd.vdb").c_str()), 0);
  kxtest::WriteFile(Bases() + "/notes.txt", "mine");
  KxFileStruct::MakeMyDirStruct();
  EXPECT_EQ(kxtest::DirectoryEntries(Bases()), (std::set<std::string>{"my-main.cvd.vdb", "notes.txt", "main.cvd.vdb",
                                                                       "daily.cld.vdb"}));
  EXPECT_EQ(LinkTarget(Bases() + "/my-main.cvd.vdb"), kClamAV + "/main.cvd");
}

// An ordinary user reads the system's databases but cannot write there; the links
// are made all the same.
TEST(SystemDatabases, AnOrdinaryUserGetsTheLinksToo) {
  // The bases directory is given to nobody so that the unprivileged run can create links in it.
  // The lambda's return value carries the link target and its contents back out of the child.
  ClamAVFixture({"main.cvd"});
  const std::string bases = kxtest::MakeTempDir("bases");
  ASSERT_EQ(chown(bases.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
  const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
    KxFileStruct::LinkSystemDatabases(kClamAV, bases);
    return LinkTarget(bases + "/main.cvd.vdb") + " " + kxtest::ReadFile(bases + "/main.cvd.vdb");
  });
  EXPECT_EQ(result, kClamAV + "/main.cvd ClamAV-VDB:main.cvd");
}
