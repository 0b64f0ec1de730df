// The updater's parts on their own: the update lists, the proxy variable, and the
// links that make fetched databases visible to the scanner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "BaseLinks.h"
#include "ConfHolder.h"
#include "DownloadBounds.h"
#include "Proxy.h"
#include "TestSupport.h"
#include "UpdateList.h"
#include "updater/Updater.h"

using kx::ParseProxy;
using kx::updater::PublishBases;
using kx::updater::ReadUpdateList;
using kx::updater::RemoveLeftovers;
using kx::updater::UpdateSources;

namespace {

// Parses text as if it came from a file named "my list.kvl". The space in that name shows up
// unchanged in each problem message.
UpdateSources Read(const std::string& text) {
  UpdateSources sources;
  std::istringstream in(text);
  ReadUpdateList(in, "my list.kvl", &sources);
  return sources;
}

// readlink does not add a terminating NUL, so the length it returns bounds the string. An error,
// such as a path that is not a link, yields an empty string.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
  return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

}  // namespace

TEST(UpdateList, ReadsEveryKindOfEntryWithCommentsBlanksAndCrLf) {
  const UpdateSources sources = Read(
      "# a comment\n"
      "\n"
      "   mirror   http://127.0.0.1:8000/  # my private mirror\r\n"
      "MIRROR https://mirror.example.org\n"
      "mirror http://127.0.0.1:8000\n"  // the same mirror once more
      "url http://127.0.0.1:8000/a/my%20sigs.ndb\n"
      "url\tfile:///srv/bases/extra.hdb\n"
      "database daily\n"
      "database safebrowsing\n"
      "dns current.cvd.example.org\n");
  // The keyword is matched regardless of case, the "#" comment and the trailing CR are dropped,
  // and so is a mirror's trailing slash. The repeated mirror is kept only once, in first-seen
  // order.
  EXPECT_EQ(sources.mirrors, (std::vector<std::string>{"http://127.0.0.1:8000", "https://mirror.example.org"}));
  // A tab separates just as blanks do, and %20 is kept as written, not decoded.
  EXPECT_EQ(sources.urls,
            (std::vector<std::string>{"http://127.0.0.1:8000/a/my%20sigs.ndb", "file:///srv/bases/extra.hdb"}));
  EXPECT_EQ(sources.DatabasesToFetch(), (std::vector<std::string>{"daily", "safebrowsing"}));
  EXPECT_EQ(sources.dns_server, "current.cvd.example.org");
  // gtest evaluates the streamed message only when the check fails, that is, only when problems is
  // not empty, so front() is valid there.
  EXPECT_TRUE(sources.problems.empty()) << sources.problems.front();
  EXPECT_TRUE(sources.HasSource());
}

TEST(UpdateList, CommentsAloneEnableNoSourceAndTheDatabasesDefault) {
  const UpdateSources sources = Read("# mirror https://database.clamav.net\n# url http://x/y.ndb\n\n");
  EXPECT_FALSE(sources.HasSource());
  EXPECT_TRUE(sources.problems.empty());
  // With no database line, the updater fetches main, daily and bytecode, in that order.
  EXPECT_EQ(sources.DatabasesToFetch(), (std::vector<std::string>{"main", "daily", "bytecode"}));
  EXPECT_TRUE(sources.dns_server.empty());
}

struct BadLine {
  const char* line;
  const char* problem;
};

class UpdateListBadLine : public ::testing::TestWithParam<BadLine> {};

// Each bad line comes second, after a good url. This checks the line number in the message and
// that the earlier entry survives.
TEST_P(UpdateListBadLine, IsNamedWithItsLineAndLeftOutWhileTheRestIsKept) {
  const UpdateSources sources = Read(std::string("url http://127.0.0.1/good.ndb\n") + GetParam().line + "\n");
  ASSERT_EQ(sources.problems.size(), 1u);
  EXPECT_EQ(sources.problems[0], std::string("my list.kvl line 2: ") + GetParam().problem);
  EXPECT_EQ(sources.urls, (std::vector<std::string>{"http://127.0.0.1/good.ndb"}));
  EXPECT_TRUE(sources.mirrors.empty());
  // Databases are empty as well, so a rejected database line adds nothing.
  EXPECT_TRUE(sources.databases.empty());
}

// Tests are named Line0 onward by index. Cases worth noting: a url on another path is refused when
// its file name repeats good.ndb; addresses ending in "/", ".ndb.vdb" or a bare ".ndb" have no
// usable name; and a control byte in an unknown keyword is printed as the text \x1b, so it never
// reaches the output raw.
INSTANTIATE_TEST_SUITE_P(
    Lines, UpdateListBadLine,
    ::testing::Values(
        BadLine{"fetch http://127.0.0.1/x.ndb", "unknown entry \"fetch\" (mirror, url, database or dns), left out"},
        BadLine{"url", "url: no value, left out"},
        BadLine{"mirror ftp://127.0.0.1", "mirror: a mirror is an http:// or https:// address, left out"},
        BadLine{"mirror file:///srv", "mirror: a mirror is an http:// or https:// address, left out"},
        BadLine{"url 127.0.0.1/x.ndb", "url: a url is an http://, https:// or file:// address, left out"},
        BadLine{"url http://127.0.0.1/notes.txt",
                "url: the address does not end in a signature database name (such as mysigs.ndb), left out"},
        BadLine{"url http://127.0.0.1/bases/",
                "url: the address does not end in a signature database name (such as mysigs.ndb), left out"},
        BadLine{"url http://127.0.0.1/eicar.ndb.vdb",
                "url: the address does not end in a signature database name (such as mysigs.ndb), left out"},
        BadLine{"url http://127.0.0.1/.ndb",
                "url: the address does not end in a signature database name (such as mysigs.ndb), left out"},
        BadLine{"url http://127.0.0.1/other/good.ndb", "url: another url already brings good.ndb, left out"},
        BadLine{"url http://127.0.0.1/a b.ndb", "url: blanks or control characters in the value, left out"},
        BadLine{"url http://127.0.0.1/\x01x.ndb", "url: blanks or control characters in the value, left out"},
        BadLine{"database ../main", "database: a database name is letters, digits, \"_\" and \"-\", left out"},
        BadLine{"\x1b[31mred", "unknown entry \"\\x1b[31mred\" (mirror, url, database or dns), left out"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return "Line" + std::to_string(info.index); });

TEST(UpdateList, AnOverlongLineIsLeftOutAndTheNextOneRead) {
  const UpdateSources sources = Read("url http://127.0.0.1/" + std::string(5000, 'a') + ".ndb\nurl http://127.0.0.1/b.ndb\n");
  ASSERT_EQ(sources.problems.size(), 1u);
  EXPECT_EQ(sources.problems[0], "my list.kvl line 1: too long, left out");
  EXPECT_EQ(sources.urls, (std::vector<std::string>{"http://127.0.0.1/b.ndb"}));
}

struct ProxyCase {
  const char* value;
  const char* host;
  // Port 0 together with an empty host means the value gave no usable proxy.
  int port;
};

class ProxyVariable : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyVariable, GivesHostAndPort) {
  const auto proxy = ParseProxy(GetParam().value);
  EXPECT_EQ(proxy.host, GetParam().host);
  EXPECT_EQ(proxy.port, GetParam().port);
}

// The scheme and trailing slash are dropped. Everything up to the last "@" is dropped too, even
// with colons in the password. IPv6 brackets are kept. A missing port gives 0 with the host kept.
// A port that is not a number, or one above 65535 such as 70000, clears both host and port.
INSTANTIATE_TEST_SUITE_P(Values, ProxyVariable,
                         ::testing::Values(ProxyCase{"http://proxy.example.org:3128/", "proxy.example.org", 3128},
                                           ProxyCase{"proxy.example.org:8080", "proxy.example.org", 8080},
                                           ProxyCase{"http://user:pa:ss@10.0.0.1:81", "10.0.0.1", 81},
                                           ProxyCase{"http://[::1]:3128", "[::1]", 3128},
                                           ProxyCase{"proxy", "proxy", 0},
                                           ProxyCase{"http://proxy:notaport/", "", 0},
                                           ProxyCase{"http://proxy:70000", "", 0},
                                           ProxyCase{"", "", 0}),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) {
                           return "Value" + std::to_string(info.index);
                         });

// Each test gets fresh update and bases directories, so no link carries over from one test to the
// next.
class BaseLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    update_ = kxtest::MakeTempDir("update");
    bases_ = kxtest::MakeTempDir("bases");
  }
  std::string update_;
  std::string bases_;
};

TEST_F(BaseLinks, EachFetchedDatabaseIsLinkedUnderItsVdbName) {
  kxtest::WriteFile(update_ + "/daily.cld", "new daily");
  kxtest::WriteFile(update_ + "/my sigs, \"new\".ndb", "sigs");
  // The names contain blanks, a comma and quotes, and they are linked unchanged. missing.hdb is
  // listed but absent: it gets no link and raises no problem.
  const auto problems = PublishBases(update_, bases_, {"daily.cld", "my sigs, \"new\".ndb", "missing.hdb"}, true);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(LinkTarget(bases_ + "/daily.cld.vdb"), update_ + "/daily.cld");
  EXPECT_EQ(LinkTarget(bases_ + "/my sigs, \"new\".ndb.vdb"), update_ + "/my sigs, \"new\".ndb");
  // No link to a file that is not there.
  EXPECT_EQ(kxtest::DirectoryEntries(bases_),
            (std::set<std::string>{"daily.cld.vdb", "my sigs, \"new\".ndb.vdb"}));
}

TEST_F(BaseLinks, StaleLinksIntoTheUpdateDirectoryGoOthersStay) {
  kxtest::WriteFile(update_ + "/daily.cld", "new daily");
  kxtest::WriteFile(update_ + "/daily.cvd", "old daily");
  kxtest::WriteFile(update_ + "/gone.ndb", "no longer listed");
  ASSERT_EQ(symlink((update_ + "/daily.cvd").c_str(), (bases_ + "/daily.cvd.vdb").c_str()), 0);
  ASSERT_EQ(symlink((update_ + "/gone.ndb").c_str(), (bases_ + "/gone.ndb.vdb").c_str()), 0);
  ASSERT_EQ(symlink("/var/korvex/bases/eicar.ndb.vdb", (bases_ + "/eicar.ndb.vdb").c_str()), 0);
  kxtest::WriteFile(bases_ + "/mine.ndb.vdb", "the user's own file");

  // With the lists not read whole nothing is taken away.
  EXPECT_TRUE(PublishBases(update_, bases_, {"daily.cld"}, false).empty());
  // With the last argument false, daily.cld.vdb is added but no existing entry is removed.
  EXPECT_EQ(kxtest::DirectoryEntries(bases_),
            (std::set<std::string>{"daily.cld.vdb", "daily.cvd.vdb", "gone.ndb.vdb", "eicar.ndb.vdb", "mine.ndb.vdb"}));

  // With true, the links into update_ for databases no longer listed go away. A link pointing
  // elsewhere and a regular file stay.
  EXPECT_TRUE(PublishBases(update_, bases_, {"daily.cld"}, true).empty());
  EXPECT_EQ(kxtest::DirectoryEntries(bases_),
            (std::set<std::string>{"daily.cld.vdb", "eicar.ndb.vdb", "mine.ndb.vdb"}));
  EXPECT_EQ(LinkTarget(bases_ + "/eicar.ndb.vdb"), "/var/korvex/bases/eicar.ndb.vdb");
  EXPECT_EQ(kxtest::ReadFile(bases_ + "/mine.ndb.vdb"), "the user's own file");
  // The databases themselves stay where the library keeps them.
  EXPECT_EQ(kxtest::DirectoryEntries(update_), (std::set<std::string>{"daily.cld", "daily.cvd", "gone.ndb"}));
}

// The shipped link to main.cvd.vdb is replaced by one to the fetched copy. A regular file of the
// same kind of name is left, and the problem is reported instead.
TEST_F(BaseLinks, ALinkElsewhereIsReplacedARegularFileIsNot) {
  kxtest::WriteFile(update_ + "/main.cvd", "fetched");
  kxtest::WriteFile(update_ + "/own.ndb", "fetched");
  ASSERT_EQ(symlink("/var/korvex/bases/main.cvd.vdb", (bases_ + "/main.cvd.vdb").c_str()), 0);
  kxtest::WriteFile(bases_ + "/own.ndb.vdb", "the user's copy");
  const auto problems = PublishBases(update_, bases_, {"main.cvd", "own.ndb"}, true);
  EXPECT_EQ(LinkTarget(bases_ + "/main.cvd.vdb"), update_ + "/main.cvd");
  EXPECT_EQ(kxtest::ReadFile(bases_ + "/own.ndb.vdb"), "the user's copy");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], bases_ + "/own.ndb.vdb is not a link of the updater; it is left as it is and own.ndb is not used");
}

TEST_F(BaseLinks, LeftoversOfACutRunAreRemovedAndNothingElse) {
  // The tmp. directories are removed with everything beneath them, however deep.
  kxtest::WriteFile(update_ + "/tmp.AbC123/clamav-1234.tmp", "half a download");
  kxtest::WriteFile(update_ + "/tmp.XyZ/sub/deeper", "x");
  kxtest::WriteFile(update_ + "/daily.cvd", "a database");
  kxtest::WriteFile(update_ + "/freshclam.dat", "state");
  // A .kx-updating. link in the bases directory is a leftover. The real daily.cvd.vdb link beside
  // it must stay.
  ASSERT_EQ(symlink((update_ + "/daily.cvd").c_str(), (bases_ + "/.kx-updating.77.0").c_str()), 0);
  ASSERT_EQ(symlink((update_ + "/daily.cvd").c_str(), (bases_ + "/daily.cvd.vdb").c_str()), 0);
  // A link leading out of the tree is removed, never followed.
  const std::string outside = kxtest::MakeTempDir("outside");
  kxtest::WriteFile(outside + "/keep", "keep");
  // tmp.link leads outside the tree. Only the link itself may go; the file in the directory it
  // points to must survive.
  ASSERT_EQ(symlink(outside.c_str(), (update_ + "/tmp.link").c_str()), 0);
  RemoveLeftovers(update_, bases_);
  EXPECT_EQ(kxtest::DirectoryEntries(update_), (std::set<std::string>{"daily.cvd", "freshclam.dat"}));
  EXPECT_EQ(kxtest::DirectoryEntries(bases_), (std::set<std::string>{"daily.cvd.vdb"}));
  EXPECT_EQ(kxtest::ReadFile(outside + "/keep"), "keep");
}

TEST(DownloadBounds, SizesAreShownInTheirLargestWholeUnit) {
  using kx::updater::SizeText;
  // Only a whole number of a unit is used. So 1536 MiB stays in MiB, because it is not a whole
  // number of GiB.
  EXPECT_EQ(SizeText(1ull << 30), "1 GiB");
  EXPECT_EQ(SizeText(1536ull << 20), "1536 MiB");
  EXPECT_EQ(SizeText(1ull << 20), "1 MiB");
  EXPECT_EQ(SizeText(64ull << 10), "64 KiB");
  EXPECT_EQ(SizeText(100), "100 bytes");
  EXPECT_EQ(SizeText(0), "0 bytes");
}

TEST(DownloadBounds, ComeFromTheSettingsWithTheTimeDerivedFromTheTimeout) {
  struct Case {
    // The size bound is in MiB and the time bound in seconds. bytes and seconds are the bounds
    // expected from each row.
    std::int32_t max_mib, max_seconds, timeout;
    std::uint64_t bytes;
    int seconds;
  } cases[] = {
      {1024, 0, 30, 1ull << 30, 1800},    // the defaults: 1 GiB, 60 times Timeout
      {1, 0, 10, 1ull << 20, 600},        // a small size bound; the time follows Timeout
      {64, 5, 30, 64ull << 20, 5},        // a time bound of its own
      {0, -1, 30, 1ull << 30, 1800},      // nonsense means the default
      {-5, 0, 0, 1ull << 30, 60},         // Timeout 0 counts as 1 second
      {4096, 0, INT32_MAX, 4ull << 30, INT32_MAX},  // no overflow
  };
  for (const Case& c : cases) {
    ConfHolder settings;
    settings.SetInt("UD_MaxDatabaseSize", c.max_mib);
    settings.SetInt("UD_MaxDownloadTime", c.max_seconds);
    // The time-out is passed on its own. It is not read from the settings, so each row can set it
    // directly.
    const kx::updater::DownloadBounds bounds = kx::updater::BoundsFromSettings(settings, c.timeout);
    EXPECT_EQ(bounds.max_bytes, c.bytes) << c.max_mib;
    EXPECT_EQ(bounds.seconds, c.seconds) << c.max_seconds << " " << c.timeout;
  }
}

TEST(DownloadBounds, EachBoundHasTheUsersWordsAndOtherFailuresNone) {
  using Kind = kx::updater::TransferFailure::Kind;
  kx::updater::DownloadBounds bounds;
  bounds.max_bytes = 1ull << 30;
  bounds.seconds = 45;
  const std::pair<Kind, std::string> cases[] = {
      {Kind::TooLarge, "the server sent more than 1 GiB"},
      {Kind::TooLong, "the download took longer than 45 s"},
      {Kind::DiskFull, "the disk is full"},
      {Kind::SchemeNotAllowed, "redirected to a scheme that is not allowed"},
      {Kind::TooManyRedirects, "redirected too often"},
      {Kind::Other, ""},
      {Kind::None, ""},
  };
  for (const auto& [kind, words] : cases) {
    kx::updater::TransferFailure failure;
    failure.kind = kind;
    // Every kind gets the same library text. The expected words therefore come from the kind
    // alone, and Other and None give an empty string.
    failure.library_reason = "Maximum file size exceeded";
    EXPECT_EQ(kx::updater::BoundReason(failure, bounds), words);
  }
}
