// The installed updater against servers of its own on 127.0.0.1: what it fetches,
// what it refuses, what it says, and that the bases in use survive every failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "UpdaterFixture.h"

using namespace std::chrono_literals;
using namespace kxtest::updater;

namespace {

// Each test starts with the updater, scanner, shipped base and shipped list installed and no proxy
// variable set. served_ is an empty directory that a files-mode server serves. The user's lists
// and settings hold only what the test itself writes.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT that fails inside InstallUpdater only
    // returns from that helper. Without it, SetUp would go on with a half-installed updater.
    ASSERT_NO_FATAL_FAILURE(InstallUpdater());
    served_ = kxtest::MakeTempDir("served");
  }

  // The user's own list, one entry a line.
  void WriteCustomList(const std::string& text) { kxtest::WriteFile(CustomList(), text); }

  // Fetches the marker base by url and checks that it is in use.
  void FetchGoodBase(const TestServer& server) {
    // The file is written before the list names it, so the server can already answer the first
    // request.
    kxtest::WriteFile(served_ + "/kxtest.ndb", MarkerBase());
    WriteCustomList("# my own signatures\nurl " + server.Url("kxtest.ndb") + "\n");
    // ASSERTs rather than EXPECTs follow, because every caller needs the marker base to be in use
    // before it goes on.
    const UpdaterRun run = RunUpdater();
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.ExitCode(), 0) << run.Last() << "\n" << run.errors;
    // ReadFile goes through the .vdb link, so this checks that the fetched contents reached the
    // bases directory, not only the update directory.
    ASSERT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  }

  // The marker base fetched, the time-out set, and the list's url moved to `stall`.
  void FetchGoodBaseThenStall(const TestServer& stall, int timeout) {
    // The time-out is written before the good fetch, so the same settings apply to both runs.
    ASSERT_NO_FATAL_FAILURE(WriteUserSettings([&](ConfHolder& settings) { settings.SetInt("UD_Timeout", timeout); }));
    {
      // The inner block destroys the files server, which kills it, before the list is pointed at
      // the stalling server. From here on only the stalling server can answer.
      TestServer files("files", served_);
      ASSERT_NO_FATAL_FAILURE(FetchGoodBase(files));
    }
    // Port 0 means the stalling server never wrote its port file within the constructor's 300
    // polls of 50 ms.
    ASSERT_NE(stall.Port(), 0);
    WriteCustomList("url " + stall.Url("kxtest.ndb") + "\n");
  }

  std::string served_;
};

// No custom list is written, so the only source is the shipped list, and its entries are commented
// out.
TEST_F(Updater, WithNoSourceEnabledItSaysSoInOneLineAndFails) {
  const UpdaterRun run = RunUpdater();
  ASSERT_TRUE(run.ended);
  ExpectGrammar(run);
  EXPECT_NE(run.ExitCode(), 0);
  // The failure names both list paths, so the user can see where to enable a source.
  EXPECT_EQ(run.Last(), "Update failed: no update source is enabled in " + SystemList() + " and " + CustomList());
  // The shipped list was linked in and read; the public mirror in it stays off.
  EXPECT_EQ(LinkTarget(SystemList()), std::string(kx::BasesDir) + "/update.kvl");
  // Has matches whole lines only, so this line must appear exactly as written.
  EXPECT_TRUE(run.Has("Reading the update list " + SystemList()));
  EXPECT_NE(run.Value("Engine version"), "");
  EXPECT_EQ(run.Value("Total virus records"), "1");  // the shipped EICAR base
  // Nothing was ever fetched, so no update time exists to report.
  EXPECT_EQ(run.Value("Last update"), "");
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(Updater, ANewBaseByUrlIsFetchedLinkedAndCountedThenFoundUpToDate) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  kxtest::WriteFile(served_ + "/kxtest.ndb", MarkerBase());
  // The list line ends in "\r\n", to show that a list saved with CRLF endings still yields a
  // usable url.
  WriteCustomList("url " + server.Url("kxtest.ndb") + "\r\n");

  const UpdaterRun first = RunUpdater();
  ASSERT_TRUE(first.ended);
  ExpectGrammar(first);
  EXPECT_EQ(first.ExitCode(), 0) << first.errors;
  EXPECT_EQ(first.Last(), "Update finished: kxtest.ndb");
  EXPECT_TRUE(first.Has("Fetched kxtest.ndb"));
  // The count is 2: the shipped EICAR record plus the single marker signature.
  EXPECT_EQ(first.Value("Total virus records"), "2");
  EXPECT_NE(first.Value("Last update"), "");
  // Visible to the scanner under the name its masks take, as a link to the fetched file.
  EXPECT_EQ(LinkTarget(BasesDir() + "/kxtest.ndb.vdb"), UpdateDir() + "/kxtest.ndb");
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  EXPECT_TRUE(TemporaryEntries().empty());

  const UpdaterRun second = RunUpdater();
  ASSERT_TRUE(second.ended);
  ExpectGrammar(second);
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.Last(), "The virus bases are up to date");
  EXPECT_TRUE(second.Has("kxtest.ndb is up to date"));
  EXPECT_EQ(second.Value("Total virus records"), "2");
  // The second run fetched nothing, so an equal value shows that Last update records the last
  // fetch, not the last run.
  EXPECT_EQ(second.Value("Last update"), first.Value("Last update"));
  // The second run asked whether the file changed and downloaded nothing.
  const auto requests = server.Requests();
  // Each log line begins with the method, the path and the status. A 304 on the second request
  // means it was a conditional GET that the server answered as unchanged.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /kxtest.ndb 200", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /kxtest.ndb 304", 0), 0u) << requests[1];
}

// A newer file on the server that must not replace the base in use.
struct BadBase {
  // what becomes the test name; contents are the new bytes served; reason is the text the updater
  // must print after "kxtest.ndb: ".
  const char* what;
  std::string contents;
  const char* reason;
};

class UpdaterBadBase : public Updater, public ::testing::WithParamInterface<BadBase> {};

TEST_P(UpdaterBadBase, IsRefusedWithAClearLineAndTheOldBaseStaysInUse) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(FetchGoodBase(server));

  kxtest::WriteFile(served_ + "/kxtest.ndb", GetParam().contents);
  // The file is dated two minutes into the future, so the server's file counts as newer than the
  // copy fetched moments before.
  ASSERT_NO_FATAL_FAILURE(Touch(served_ + "/kxtest.ndb", 120));
  const UpdaterRun run = RunUpdater();
  ASSERT_TRUE(run.ended);
  ExpectGrammar(run);
  EXPECT_NE(run.ExitCode(), 0);
  // The refusal shows up twice: as a step line that says the old copy stays, and as the ending
  // line.
  EXPECT_EQ(run.Last(), std::string("Update failed: kxtest.ndb: ") + GetParam().reason);
  EXPECT_TRUE(run.Has(std::string("kxtest.ndb: ") + GetParam().reason + "; the old kxtest.ndb stays in use"));
  EXPECT_EQ(LinkTarget(BasesDir() + "/kxtest.ndb.vdb"), UpdateDir() + "/kxtest.ndb");
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  // The count is still 2, so the old marker base is still the one loaded.
  EXPECT_EQ(run.Value("Total virus records"), "2");
  EXPECT_TRUE(TemporaryEntries().empty());
}

const char kRefused[] = "libclamav refuses the database (damaged or not a signature database)";

// The what field names each instance, as in Bases/UpdaterBadBase.NotHex. In the binary case the
// literal is split after the first hex escape so that it does not take in the letter that follows.
// The explicit length keeps the embedded NUL bytes, which a plain char* constructor would cut off.
INSTANTIATE_TEST_SUITE_P(
    Bases, UpdaterBadBase,
    ::testing::Values(BadBase{"NotHex", "Korvex.Bad-1:0:*:this-is-not-hex\n", kRefused},
                      BadBase{"BadOffset", "Korvex.Bad-2:0:nowhere:4b4f52\n", kRefused},
                      BadBase{"Binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0garbage\n\xff\xfe", 19), kRefused},
                      BadBase{"Empty", "", "the server sent an empty file"}),
    [](const ::testing::TestParamInfo<BadBase>& info) { return std::string(info.param.what); });

TEST_F(Updater, AMirrorDatabaseThatFailsItsSignatureCheckIsRefused) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(FetchGoodBase(server));
  // A container in ClamAV's format whose signature is no valid one.
  const std::string build = kxtest::MakeTempDir("cvd");
  kxtest::WriteFile(build + "/daily.ndb", MarkerBase());
  kxtest::WriteFile(build + "/COPYING", "test signatures\n");
  // sigtool --unsigned builds a container with no valid signature. It is served under the signed
  // container name daily.cvd, so it reaches the updater's signature check and fails there.
  ASSERT_TRUE(Shell("cd '" + build + "' && echo tester | sigtool --unsigned --build=daily.cud --cvd-version=9 --datadir='" +
                    build + "' > /dev/null 2>&1 && cp daily.cud '" + served_ + "/daily.cvd'"));
  // The list also keeps the marker url, to show that the failing mirror database does not stop the
  // other source from being checked.
  kxtest::WriteFile(CustomList(), "mirror " + server.Url() + "/\ndatabase daily\nurl " + server.Url("kxtest.ndb") + "\n");

  const UpdaterRun run = RunUpdater();
  ASSERT_TRUE(run.ended);
  ExpectGrammar(run);
  EXPECT_NE(run.ExitCode(), 0);
  // kxtest.ndb was up to date, but the failed database alone decides the ending line and the
  // nonzero exit.
  EXPECT_EQ(run.Last(), "Update failed: daily: the database failed its signature check");
  EXPECT_TRUE(run.Has("Checking daily at " + server.Url()));
  // Nothing of it reached the bases; the bases in use are as they were.
  for (const std::string& name : kxtest::DirectoryEntries(UpdateDir())) EXPECT_EQ(name.find("daily"), std::string::npos) << name;
  for (const std::string& name : kxtest::DirectoryEntries(BasesDir())) EXPECT_EQ(name.find("daily"), std::string::npos) << name;
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  // The shipped EICAR link still points at the installed base, so publishing did not touch it.
  EXPECT_EQ(LinkTarget(BasesDir() + "/eicar.ndb.vdb"), std::string(kx::BasesDir) + "/eicar.ndb.vdb");
  EXPECT_TRUE(run.Has("kxtest.ndb is up to date"));
  EXPECT_EQ(run.Value("Total virus records"), "2");
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(Updater, AServerThatStallsPastTheTimeoutFailsTheRunAndTheOldBaseStays) {
  TestServer stall("stall");
  // The time-out is 2 seconds, well under the 60 s this test waits. If the run does not end, the
  // updater ignored its time-out.
  ASSERT_NO_FATAL_FAILURE(FetchGoodBaseThenStall(stall, 2));

  const UpdaterRun run = RunUpdater(60s);
  ASSERT_TRUE(run.ended) << "the updater waited on a stalled server past its time-out";
  ExpectGrammar(run);
  EXPECT_NE(run.ExitCode(), 0);
  // libcurl's own words follow in brackets.
  const std::string reason = "Update failed: kxtest.ndb: no connection, or no answer within 2 seconds (";
  EXPECT_EQ(run.Last().substr(0, reason.size()), reason);
  EXPECT_EQ(run.Last().back(), ')');
  // A logged request proves that the updater connected and then gave up waiting, rather than
  // failing before it connected.
  EXPECT_FALSE(stall.Requests().empty());
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(Updater, SigtermStopsTheRunAtOnceAndTheNextRunRemovesWhatItLeft) {
  TestServer stall("stall");
  // With a 600 s time-out, only the signal can end the run within this test.
  ASSERT_NO_FATAL_FAILURE(FetchGoodBaseThenStall(stall, 600));

  const std::string work = kxtest::MakeTempDir("stopped");
  kxtest::Child child = kxtest::Spawn({kx::UpdaterProgram}, work + "/stdout", work + "/stderr");
  // Each step line is out before the step's work: the window sees it while it waits.
  bool waiting = false;
  // This polls for up to 400 × 50 ms = 20 s. It needs both the stalling server's logged request
  // and the step line on stdout.
  for (int tries = 0; tries < 400 && !waiting; ++tries) {
    waiting = !stall.Requests().empty() &&
              kxtest::ReadFile(work + "/stdout").find("Checking " + stall.Url("kxtest.ndb") + "\n") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(waiting) << kxtest::ReadFile(work + "/stdout");
  // While it waits, the run holds temporary entries; these are what the next run must clear.
  EXPECT_FALSE(TemporaryEntries().empty());
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(child.Wait(5s, &status)) << "SIGTERM did not stop the updater";
  // WIFEXITED requires the updater to catch SIGTERM and exit with a code of its own, rather than
  // die from the signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(kxtest::SplitLines(kxtest::ReadFile(work + "/stdout")).back(), "Update failed: stopped");
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());

  // The next run (with nothing to fetch) clears what the stopped one left.
  WriteCustomList("# nothing\n");
  const UpdaterRun next = RunUpdater();
  ASSERT_TRUE(next.ended);
  EXPECT_TRUE(TemporaryEntries().empty());
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), "") << "a url taken out of the lists is no longer used";
}

TEST_F(Updater, TheProxyOfTheEnvironmentGetsTheLoginAndThePasswordIsNeverShown) {
  const std::string password = "S3cret-Pa55word";
  // The login and password come from the user's settings. Neither is placed in the proxy variable.
  ASSERT_NO_FATAL_FAILURE(WriteUserSettings([&](ConfHolder& settings) {
    settings.SetValueS("UD_ProxyLogin", "kxuser");
    settings.SetValueS("UD_ProxyPassword", password);
  }));
  // A files-mode server is given as the proxy, and served_ holds the file the tunnel fetches.
  TestServer proxy("files", served_);
  ASSERT_NE(proxy.Port(), 0);
  kxtest::WriteFile(served_ + "/kxtest.ndb", MarkerBase());
  // A name nobody resolves: only the proxy, on 127.0.0.1, is ever contacted.
  WriteCustomList("url http://bases.invalid/kxtest.ndb\n");
  // The variable is set only around this run and removed right after it, so later tests in the
  // process do not inherit it.
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port()) + "/").c_str(), 1);
  const UpdaterRun run = RunUpdater();
  unsetenv("http_proxy");
  ASSERT_TRUE(run.ended);
  ExpectGrammar(run);
  EXPECT_EQ(run.ExitCode(), 0) << run.Last() << "\n" << run.errors;
  // The step line shows the proxy's host and port only, never the login.
  EXPECT_TRUE(run.Has("Using the proxy server 127.0.0.1:" + std::to_string(proxy.Port())));
  const auto requests = proxy.Requests();
  // The library asks the proxy for a tunnel, with the login, and fetches through it.
  EXPECT_EQ(requests, (std::vector<std::string>{"CONNECT bases.invalid:80 200 proxy-auth",
                                                "GET /kxtest.ndb 200 no-proxy-auth"}));
  // The password is searched for in stdout, stderr and the updater's log file, so no output
  // channel carries it.
  for (const std::string& line : run.lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
  EXPECT_EQ(run.errors.find(password), std::string::npos);
  const std::string log = kxtest::ReadFile(Home() + "/.korvex/logs/updater.log");
  EXPECT_NE(log.find("Fetched kxtest.ndb"), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
}

TEST_F(Updater, BadLinesOfAListAreNamedAndTheRestIsStillFetched) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  kxtest::WriteFile(served_ + "/kxtest.ndb", MarkerBase());
  // Three lines: an unknown keyword, a url with an ftp scheme, and one good url.
  WriteCustomList("fetch everything\nurl ftp://127.0.0.1/x.ndb\nurl " + server.Url("kxtest.ndb") + "\n");
  const UpdaterRun run = RunUpdater();
  ASSERT_TRUE(run.ended);
  ExpectGrammar(run);
  EXPECT_NE(run.ExitCode(), 0);
  // There are two problems, so the ending line quotes the first one and points to the rest with
  // "(and more, see above)".
  EXPECT_EQ(run.Last(),
            "Update failed: custom.kvl line 1: unknown entry \"fetch\" (mirror, url, database or dns), left out "
            "(and more, see above)");
  EXPECT_TRUE(run.Has("custom.kvl line 2: url: a url is an http://, https:// or file:// address, left out"));
  // The bad lines are left out, but the good url is still fetched, even though the run as a whole
  // fails.
  EXPECT_TRUE(run.Has("Fetched kxtest.ndb"));
  EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
}

}  // namespace

// This test does not use the fixture, so it clears the proxy variables and installs the updater
// itself.
TEST(UpdaterTree, ATreeThatMayBeAnotherUsersIsNeitherFetchedIntoNorLinkedFrom) {
  ClearProxyEnvironment();
  ASSERT_NO_FATAL_FAILURE(InstallUpdater());
  // A home that anybody may write to, where somebody else made the tree first.
  const std::string open_home = kxtest::MakeTempDir("open-home");
  // Mode 01777 lets anyone write in the home while the sticky bit stays set.
  ASSERT_EQ(chmod(open_home.c_str(), 01777), 0);
  const std::string tree = open_home + "/.korvex";
  kxtest::WriteFile(tree + "/local-bases/custom.kvl", "url http://127.0.0.1:9/kxtest.ndb\n");
  // chown gives the whole tree an owner other than the test user, so the updater must treat it as
  // another user's tree.
  ASSERT_TRUE(Shell("chown -R 65534:65534 '" + tree + "'"));
  const std::string home = Home();
  // Home() reads HOME on each call, so HOME is swapped only around the run and restored before any
  // check.
  setenv("HOME", open_home.c_str(), 1);
  const UpdaterRun run = RunUpdater();
  setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(run.ended);
  EXPECT_NE(run.ExitCode(), 0);
  EXPECT_EQ(run.Last(), "Update failed: " + tree + "/ is not used: it belongs to another user or is a symbolic link");
  // The tree still holds only local-bases, so the updater created no update directory or log
  // inside it.
  EXPECT_EQ(kxtest::DirectoryEntries(tree), (std::set<std::string>{"local-bases"}));
}
