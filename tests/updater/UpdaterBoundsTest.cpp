// The installed updater against sources that misbehave, as a broken mirror or an
// attacker on the path would: each run ends within its bound with a line that says
// why, the bases in use stay as they were, nothing temporary stays behind, and what
// reaches standard error stays small.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "UpdaterFixture.h"

using namespace std::chrono_literals;
using namespace kxtest::updater;

namespace {

// Small bounds, so that each case ends fast: 1 MiB and 4 seconds a download.
constexpr int kMaxMiB = 1;
constexpr int kMaxSeconds = 4;
// Far more than an honest failure writes to standard error.
constexpr std::size_t kMaxErrorBytes = 16 << 10;

// One misbehaving source: the url of kxtest.ndb (given the server and a directory
// for local files) and the reason the run must end with.
struct Hostile {
  const char* what;
  std::function<std::string(const TestServer& server, const std::string& local)> url;
  std::string reason;
};

class BoundsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_NO_FATAL_FAILURE(InstallUpdater());
    ASSERT_NO_FATAL_FAILURE(WriteUserSettings([](ConfHolder& settings) {
      settings.SetInt("UD_MaxDatabaseSize", kMaxMiB);
      settings.SetInt("UD_MaxDownloadTime", kMaxSeconds);
    }));
    served_ = kxtest::MakeTempDir("served");
    local_ = kxtest::MakeTempDir("local");
  }

  // The marker base fetched by url and in use.
  void FetchGoodBase(const TestServer& server) {
    kxtest::WriteFile(served_ + "/kxtest.ndb", MarkerBase());
    kxtest::WriteFile(CustomList(), "url " + server.Url("kxtest.ndb") + "\n");
    const UpdaterRun run = RunUpdater();
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.ExitCode(), 0) << run.Last() << "\n" << run.errors;
    ASSERT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
  }

  // The run ended in time, failed for `reason`, and left the bases and the disk as
  // they were.
  void ExpectRefused(const UpdaterRun& run, std::chrono::steady_clock::duration took, const std::string& reason) {
    ASSERT_TRUE(run.ended) << "the updater ran past every bound";
    ExpectGrammar(run);
    EXPECT_LT(took, std::chrono::seconds(kMaxSeconds + 15));
    EXPECT_EQ(run.ExitCode(), 1);
    EXPECT_EQ(run.Last(), "Update failed: " + reason) << run.errors;
    EXPECT_LT(run.errors.size(), kMaxErrorBytes);
    EXPECT_EQ(LinkTarget(BasesDir() + "/kxtest.ndb.vdb"), UpdateDir() + "/kxtest.ndb");
    EXPECT_EQ(kxtest::ReadFile(BasesDir() + "/kxtest.ndb.vdb"), MarkerBase());
    EXPECT_EQ(run.Value("Total virus records"), "2");
    EXPECT_TRUE(TemporaryEntries().empty());
    // Nothing of the source's flood stayed on the disk.
    for (const std::string& name : kxtest::DirectoryEntries(UpdateDir())) {
      struct stat info {};
      ASSERT_EQ(lstat((UpdateDir() + "/" + name).c_str(), &info), 0) << name;
      EXPECT_LT(info.st_size, 64 << 10) << name;
    }
  }

  std::string served_;
  std::string local_;
};

class UpdaterBounds : public BoundsFixture, public ::testing::WithParamInterface<Hostile> {};

TEST_P(UpdaterBounds, EndsWithinItsBoundAndTheOldBaseStaysInUse) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(FetchGoodBase(server));

  kxtest::WriteFile(CustomList(), "url " + GetParam().url(server, local_) + "\n");
  std::string reason = GetParam().reason;
  if (const std::size_t at = reason.find("<local>"); at != std::string::npos) reason.replace(at, 7, local_);
  const auto started = std::chrono::steady_clock::now();
  const UpdaterRun run = RunUpdater(60s);
  const auto took = std::chrono::steady_clock::now() - started;
  ExpectRefused(run, took, "kxtest.ndb: " + reason);
  EXPECT_TRUE(run.Has("kxtest.ndb: " + reason + "; the old kxtest.ndb stays in use"));
}

std::string Local(const std::string& local, const std::string& make) {
  const std::string path = local + "/kxtest.ndb";
  EXPECT_TRUE(Shell(make + " '" + path + "'"));
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UpdaterBounds,
    ::testing::Values(
        Hostile{"EndlessBody", [](const TestServer& s, const std::string&) { return s.Url("endless/kxtest.ndb"); },
                "the server sent more than 1 MiB"},
        Hostile{"HugeLength", [](const TestServer& s, const std::string&) { return s.Url("huge/kxtest.ndb"); },
                "the server sent more than 1 MiB"},
        Hostile{"Drip", [](const TestServer& s, const std::string&) { return s.Url("drip/kxtest.ndb"); },
                "the download took longer than 4 s"},
        Hostile{"RedirectLoop", [](const TestServer& s, const std::string&) { return s.Url("loop/kxtest.ndb"); },
                "redirected too often"},
        Hostile{"RedirectToFtp", [](const TestServer& s, const std::string&) { return s.Url("ftp/kxtest.ndb"); },
                "redirected to a scheme that is not allowed"},
        Hostile{"RedirectToFile", [](const TestServer& s, const std::string&) { return s.Url("file/kxtest.ndb"); },
                "redirected to a scheme that is not allowed"},
        Hostile{"FileLinkToDevZero",
                [](const TestServer&, const std::string& local) {
                  return "file://" + Local(local, "ln -s /dev/zero");
                },
                "<local>/kxtest.ndb is not used: it is not a regular file"},
        Hostile{"FileFifo",
                [](const TestServer&, const std::string& local) { return "file://" + Local(local, "mkfifo"); },
                "<local>/kxtest.ndb is not used: it is not a regular file"},
        Hostile{"FileSparse",
                [](const TestServer&, const std::string& local) {
                  return "file://" + Local(local, "truncate -s 8G");
                },
                "<local>/kxtest.ndb is not used: it is larger than 1 MiB"}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.what); });

// An update list that is no file to read: the run neither waits for a writer nor
// reads without end, names the list, and takes no base out of use.
struct BadList {
  const char* what;
  bool system_list;  // the system's list rather than the user's own
  const char* make;  // the command that makes it, given its path
};

class UpdaterBadList : public BoundsFixture, public ::testing::WithParamInterface<BadList> {};

TEST_P(UpdaterBadList, IsNamedAndNothingIsTakenOutOfUse) {
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(FetchGoodBase(server));
  // The user's link to the system's list is remade by every run; the system's list
  // itself is what goes bad.
  const std::string list = GetParam().system_list ? SystemList() : CustomList();
  const std::string made = GetParam().system_list ? std::string(kx::BasesDir) + "/update.kvl" : CustomList();
  ASSERT_TRUE(Shell("rm -f '" + made + "' && " + GetParam().make + " '" + made + "'"));

  const auto started = std::chrono::steady_clock::now();
  const UpdaterRun run = RunUpdater(60s);
  const auto took = std::chrono::steady_clock::now() - started;
  // The list the run could not read is the reason; the other one was read as usual.
  // Without the user's own list there is no source either, which the run adds.
  ExpectRefused(run, took,
                list + " cannot be read: it is not a regular file" +
                    (GetParam().system_list ? "" : " (and more, see above)"));
  EXPECT_TRUE(run.Has("Reading the update list " + (GetParam().system_list ? CustomList() : SystemList())));
  EXPECT_LT(took, 10s);
}

INSTANTIATE_TEST_SUITE_P(Lists, UpdaterBadList,
                         ::testing::Values(BadList{"CustomFifo", false, "mkfifo"},
                                           BadList{"CustomLinkToDevZero", false, "ln -s /dev/zero"},
                                           BadList{"SystemFifo", true, "mkfifo"}),
                         [](const ::testing::TestParamInfo<BadList>& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// A full disk under the update directory (a small file system of the test's own),
// by http and by a local file, which libclamav copies itself: the run says so, keeps
// the old base, and libclamav's line per failed write does not flood standard error.
class UpdaterDiskFull : public BoundsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdaterDiskFull, SaysSoAndKeepsTheOldBase) {
  ASSERT_NO_FATAL_FAILURE(WriteUserSettings([](ConfHolder& settings) { settings.SetInt("UD_MaxDatabaseSize", 64); }));
  ASSERT_TRUE(Shell("mkdir -p '" + UpdateDir() + "' && mount -t tmpfs -o size=256k kx-full '" + UpdateDir() + "'"));
  TestServer server("files", served_);
  ASSERT_NE(server.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(FetchGoodBase(server));

  const bool local = GetParam();
  const std::string source = (local ? local_ : served_) + "/kxtest.ndb";
  ASSERT_TRUE(Shell("rm -f '" + source + "' && truncate -s 48M '" + source + "'"));
  ASSERT_NO_FATAL_FAILURE(Touch(source, 120));
  kxtest::WriteFile(CustomList(), "url " + (local ? "file://" + source : server.Url("kxtest.ndb")) + "\n");
  const auto started = std::chrono::steady_clock::now();
  const UpdaterRun run = RunUpdater(60s);
  const auto took = std::chrono::steady_clock::now() - started;
  ExpectRefused(run, took, "kxtest.ndb: the disk is full");
  EXPECT_TRUE(run.Has("kxtest.ndb: the disk is full; the old kxtest.ndb stays in use"));
  // libclamav's copy failed thousands of writes; a few of its lines got through.
  if (local) {
    EXPECT_NE(run.errors.find("updater: libclamav: further messages left out"), std::string::npos) << run.errors;
  }
  Shell("umount '" + UpdateDir() + "'");
}

INSTANTIATE_TEST_SUITE_P(Sources, UpdaterDiskFull, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "LocalFile" : "Http");
                         });

}  // namespace
