// The thread that removes reported files for Delete: every file asked for gets one
// outcome, in order; the taker is woken once per batch; a cancel leaves the rest
// alone; and an ordinary user's failure comes back as the system's error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "FileRemover.h"
#include "TestSupport.h"

namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

RemovalRequest Request(std::uint64_t serial, const std::string& name) {
  RemovalRequest request;
  request.serial = serial;
  request.name = name;
  request.identity = IdentifyReportedFile(name);
  return request;
}

// Takes outcomes until `count` have come, waiting for the wakes in between.
std::vector<RemovalOutcome> TakeAll(FileRemover& remover, std::size_t count) {
  std::vector<RemovalOutcome> all;
  for (int round = 0; all.size() < count && round < 20000; ++round) {
    bool more = false;
    for (RemovalOutcome& outcome : remover.Take(7, &more)) all.push_back(outcome);
    if (!more) usleep(500);
  }
  return all;
}

TEST(FileRemover, EveryFileGetsOneOutcomeInTheOrderAsked) {
  mkdir("/win/remover", 0755);
  kxtest::WriteFile("/win/remover/a, \"b\".exe", "x");
  kxtest::WriteFile("/win/remover/dir.exe/inside", "x");  // unlink refuses a directory
  kxtest::WriteFile("/win/remover/replaced", "old");
  kxtest::WriteFile("/win/remover/gone", "x");
  kxtest::WriteFile("/win/relative\nname", "x");  // asked for by its name relative to /win/

  std::vector<RemovalRequest> requests = {Request(11, "/win/remover/a, \"b\".exe"),
                                          Request(12, "/win/remover/dir.exe"),
                                          Request(13, "/win/remover/replaced"),
                                          Request(14, "/win/remover/gone"),
                                          Request(15, "relative\nname"),
                                          Request(16, "/win/remover/never-there")};
  // Replaced since the check: the new file lives beside the old before taking its name.
  kxtest::WriteFile("/win/remover/replacement", "new");
  ASSERT_EQ(rename("/win/remover/replacement", "/win/remover/replaced"), 0);
  ASSERT_EQ(unlink("/win/remover/gone"), 0);
  ASSERT_FALSE(requests[5].identity.has_value());

  std::atomic<int> wakes{0};
  FileRemover remover([&] { ++wakes; });
  EXPECT_TRUE(remover.Idle());
  remover.Add(std::move(requests));
  const std::vector<RemovalOutcome> outcomes = TakeAll(remover, 6);
  ASSERT_EQ(outcomes.size(), 6u);
  EXPECT_TRUE(remover.Idle());
  const struct {
    std::uint64_t serial;
    bool identity_known;
    RemoveResult result;
    int error;
  } expected[] = {{11, true, RemoveResult::Removed, 0}, {12, true, RemoveResult::Failed, EISDIR},
                  {13, true, RemoveResult::Changed, 0}, {14, true, RemoveResult::Gone, ENOENT},
                  {15, true, RemoveResult::Removed, 0}, {16, false, RemoveResult::Failed, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].serial, expected[i].serial);
    EXPECT_EQ(outcomes[i].identity_known, expected[i].identity_known);
    if (!expected[i].identity_known) continue;
    EXPECT_EQ(outcomes[i].result, expected[i].result);
    if (expected[i].result != RemoveResult::Removed && expected[i].result != RemoveResult::Changed) {
      EXPECT_EQ(outcomes[i].error, expected[i].error);
    }
  }
  EXPECT_FALSE(Exists("/win/remover/a, \"b\".exe"));
  EXPECT_FALSE(Exists("/win/relative\nname"));
  EXPECT_TRUE(Exists("/win/remover/dir.exe/inside"));
  EXPECT_EQ(kxtest::ReadFile("/win/remover/replaced"), "new");
  // At least one wake, and never more than one per outcome taken.
  EXPECT_GE(wakes.load(), 1);
  EXPECT_LE(wakes.load(), 6);

  // A later batch wakes the taker again.
  const int before = wakes.load();
  kxtest::WriteFile("/win/remover/later", "x");
  remover.Add({Request(21, "/win/remover/later")});
  const auto later = TakeAll(remover, 1);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].serial, 21u);
  EXPECT_GT(wakes.load(), before);
  EXPECT_FALSE(Exists("/win/remover/later"));
}

TEST(FileRemover, ACancelLeavesTheFilesNotYetReachedAlone) {
  mkdir("/win/cancel", 0755);
  std::vector<RemovalRequest> requests;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "/win/cancel/f" + std::to_string(i);
    kxtest::WriteFile(name, "x");
    requests.push_back(Request(static_cast<std::uint64_t>(i), name));
  }
  // The first outcome's wake holds the remover until the test has cancelled.
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false, released = false;
  FileRemover remover([&] {
    std::unique_lock<std::mutex> lock(mutex);
    woken = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  remover.Add(std::move(requests));
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return woken; });
  }
  remover.Cancel();
  remover.Add({Request(99, "/win/cancel/f49")});  // ignored after a cancel
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  remover.Stop();

  bool more = true;
  const auto outcomes = remover.Take(100, &more);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].serial, 0u);
  EXPECT_FALSE(more);
  EXPECT_TRUE(remover.Idle());
  EXPECT_FALSE(Exists("/win/cancel/f0"));
  for (int i = 1; i < 50; ++i) EXPECT_TRUE(Exists("/win/cancel/f" + std::to_string(i))) << i;
}

// Root may remove anything; an ordinary user gets the system's refusal, and the file stays.
TEST(FileRemover, AnOrdinaryUserWhoMayNotRemoveTheFileGetsTheSystemsError) {
  mkdir("/win/locked", 0755);  // root's, not writable by others
  kxtest::WriteFile("/win/locked/victim.exe", "x");
  mkdir("/win/open", 0777);
  chmod("/win/open", 0777);  // past the umask
  kxtest::WriteFile("/win/open/victim.exe", "x");
  std::vector<RemovalRequest> requests = {Request(1, "/win/locked/victim.exe"), Request(2, "/win/open/victim.exe")};
  const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
    FileRemover remover([] {});
    remover.Add(requests);
    std::string text;
    for (const RemovalOutcome& outcome : TakeAll(remover, 2))
      text += std::to_string(outcome.serial) + ":" + std::to_string(static_cast<int>(outcome.result)) + ":" +
              std::to_string(outcome.result == RemoveResult::Failed ? outcome.error : 0) + " ";
    return text;
  });
  EXPECT_EQ(result, "1:" + std::to_string(static_cast<int>(RemoveResult::Failed)) + ":" + std::to_string(EACCES) +
                        " 2:" + std::to_string(static_cast<int>(RemoveResult::Removed)) + ":0 ");
  EXPECT_TRUE(Exists("/win/locked/victim.exe"));
  EXPECT_FALSE(Exists("/win/open/victim.exe"));
}

}  // namespace
