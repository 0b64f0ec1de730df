// The counting walk and the progress fraction.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "Progress.h"
#include "TestSupport.h"

namespace {

void MakeFile(const std::string& path, std::size_t size) { kxtest::WriteFile(path, std::string(size, 'x')); }

// Totals seen by a walk of `targets`, in the order they were set.
std::vector<std::uint64_t> WalkTotals(const std::deque<std::string>& targets) {
  StartFileCounting(targets);
  JoinFileCounting();
  std::uint64_t total = 0, done = 0;
  GetT(total, done);
  return {total};
}

}  // namespace

TEST(FileNum, SumsFilesBelowTheTargetsBreadthFirst) {
  const std::string dir = kxtest::MakeTempDir("walk");
  MakeFile(dir + "/a", 10);
  MakeFile(dir + "/b", 20);
  MakeFile(dir + "/sub/c", 5);
  MakeFile(dir + "/sub/a.", 7);        // a name ending in a dot counts like any other
  symlink("/nonexistent/target", (dir + "/broken").c_str());  // adds nothing
  mkfifo((dir + "/fifo").c_str(), 0600);                       // not a regular file
  EXPECT_EQ(WalkTotals({dir}), std::vector<std::uint64_t>{42});

  MakeFile(dir + "/../f100", 100);
  MakeFile(dir + "/../f300", 300);
  EXPECT_EQ(WalkTotals({dir + "/../f100", dir + "/../f300"}), std::vector<std::uint64_t>{400});
  EXPECT_EQ(WalkTotals({dir + "/missing"}), std::vector<std::uint64_t>{0});
}

TEST(FileNum, TotalGrowsOncePerPathTaken) {
  const std::string dir = kxtest::MakeTempDir("walk");
  MakeFile(dir + "/a", 10);
  MakeFile(dir + "/b", 20);
  MakeFile(dir + "/sub/c", 5);
  // Driven directly on this thread: the walk of dir adds 30, the walk of sub 5.
  std::deque<std::string> targets{dir};
  const auto* total = static_cast<std::uint64_t*>(FileNum(&targets));
  EXPECT_EQ(*total, 35u);
  EXPECT_FALSE(FileCountingRuns());
}

TEST(FileNum, LinksToDirectoriesAreFollowed) {
  const std::string dir = kxtest::MakeTempDir("walk");
  MakeFile(dir + "/real/x", 8);
  symlink((dir + "/real").c_str(), (dir + "/link").c_str());
  EXPECT_EQ(WalkTotals({dir}), std::vector<std::uint64_t>{16});  // reachable twice, counted twice
}

TEST(Progress, FractionNeedsBothCountersAndIsCappedAtOne) {
  const std::string dir = kxtest::MakeTempDir("walk");
  MakeFile(dir + "/f100", 100);
  MakeFile(dir + "/f300", 300);
  StartFileCounting({dir + "/f100", dir + "/f300"});
  JoinFileCounting();
  EXPECT_FALSE(Fraction());  // nothing reported yet
  AddFilesSize(100);
  ASSERT_TRUE(Fraction());
  EXPECT_DOUBLE_EQ(Progress(), 0.25);
  AddFilesSize(1000);
  EXPECT_DOUBLE_EQ(Progress(), 1.0);
  StopFileCounting();
  EXPECT_FALSE(Fraction());
  std::uint64_t total = 1, done = 1;
  GetT(total, done);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(done, 0u);
}

TEST(Progress, ANewRunWaitsForTheEarlierWalkAndStartsFromZero) {
  const std::string dir = kxtest::MakeTempDir("walk");
  for (int i = 0; i < 200; ++i) MakeFile(dir + "/d" + std::to_string(i) + "/f", 1);
  StartFileCounting({dir});
  StopFileCounting();  // the earlier walk is asked to stop mid-way
  MakeFile(dir + "/../only", 3);
  StartFileCounting({dir + "/../only"});
  JoinFileCounting();
  std::uint64_t total = 0, done = 0;
  GetT(total, done);
  EXPECT_EQ(total, 3u);  // no stale total from the first walk
  EXPECT_EQ(done, 0u);
}

namespace {

// A walk that takes long: one directory of many entries, each a link that goes
// through a chain of 38 more links to a file (slow to resolve), and two links back
// to the directory itself, so that the walk comes back to it again and again.
class SlowWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(kxtest::MakeTempDir("slow"));
    MakeFile(*dir_ + "/file", 1);
    std::string previous = *dir_ + "/file";
    for (int i = 0; i < 38; ++i) {
      const std::string link = *dir_ + "/chain" + std::to_string(i);
      ASSERT_EQ(symlink(previous.c_str(), link.c_str()), 0);
      previous = link;
    }
    const std::string big = *dir_ + "/big";
    ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
    for (int i = 0; i < 40000; ++i)
      ASSERT_EQ(symlink(previous.c_str(), (big + "/e" + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(symlink(big.c_str(), (big + "/again1").c_str()), 0);
    ASSERT_EQ(symlink(big.c_str(), (big + "/again2").c_str()), 0);
  }
  static void TearDownTestSuite() {
    StopFileCounting();
    delete dir_;
  }
  static std::string Big() { return *dir_ + "/big"; }

  static bool WaitUntilEnded(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (FileCountingRuns()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static std::string* dir_;
};
std::string* SlowWalk::dir_ = nullptr;

}  // namespace

TEST_F(SlowWalk, AStopRightAfterTheStartIsNeverMissed) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    StartFileCounting({Big()});
    StopFileCounting();
    ASSERT_TRUE(WaitUntilEnded(std::chrono::seconds(10))) << "the walk took no notice of its stop";
    std::uint64_t total = 1, done = 1;
    GetT(total, done);
    EXPECT_EQ(total, 0u);
  }
}

TEST_F(SlowWalk, ANewStartNeverWaitsForTheEarlierWalk) {
  MakeFile(*dir_ + "/../small", 5);
  StartFileCounting({Big()});
  // Let the walk get deep into the big directory.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(FileCountingRuns());
  const auto start = std::chrono::steady_clock::now();
  StopFileCounting();
  StartFileCounting({*dir_ + "/../small"});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // One pass over the directory takes seconds; a start takes a thread's creation.
  EXPECT_LT(took.count(), 500) << "the start waited " << took.count() << " ms for the earlier walk";
  JoinFileCounting();
  std::uint64_t total = 0, done = 0;
  GetT(total, done);
  EXPECT_EQ(total, 5u);
}
