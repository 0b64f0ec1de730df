// Delete acts only on the file the scanner read, through the real scanner and the
// real window: a file that took the reported name, or the reported file's inode,
// since the scanner read it, or the reported file changed since, stays; its row
// says so. The report is held back (the window reads nothing) while the scanner
// finishes, so that the name can change between the read and the report.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

using kxtest::TopLevelRows;

namespace {

const std::string kDir = "/win/id/";
const std::string kFile = kDir + "infected.com";
const std::string kRow = "id/infected.com";
const std::string kChanged = "not deleted: the file changed since the check";

// The scanner this process started, found by its parent and name; 0 when none.
pid_t ScannerChild() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && comm == "korvex") found = pid;
  }
  closedir(proc);
  return found;
}

void Overwrite(const std::string& path, const std::string& contents) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  close(fd);
}

class ReportedIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
    eicar_ = kxtest::Eicar();
    kxtest::WriteFile(kFile, eicar_);
    kxtest::WriteFile(kDir + "clean.txt", "clean copy\n");
    int argc = 1;
    char program[] = "KorvexGUI_Unix";
    char* args[] = {program, nullptr};
    char** argv = args;
    ASSERT_EQ(StartUp(&argc, &argv, window_, [&] { icons_.emplace(); }), StartUpResult::Ok);
  }

  // A check whose report reaches the window only after `meanwhile` has run, once
  // the scanner has read every file and ended.
  static void CheckHoldingTheReport(const std::function<void()>& meanwhile) {
    on_ClearListButton_clicked(nullptr, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
    pid_t scanner = 0;
    for (auto give_up = std::chrono::steady_clock::now() + 20s;
         scanner == 0 && std::chrono::steady_clock::now() < give_up;)
      if ((scanner = ScannerChild()) == 0) std::this_thread::sleep_for(5ms);
    ASSERT_NE(scanner, 0) << "the scanner did not start";
    ASSERT_TRUE(kxtest::WaitUntilGone(scanner, 60s)) << "the scanner did not end";
    meanwhile();
    ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the check did not end";
  }

  static void DeleteAll() {
    on_SelectAllButton_clicked(nullptr, nullptr);
    on_ResultViewDeleteButton_clicked(nullptr, nullptr);
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !ResultDeleteRunning(); }, 20s)) << "the delete did not end";
    kxtest::RunMainLoopUntil([] { return false; }, 50ms);
  }

  std::string eicar_;
  std::optional<ProgramIcons> icons_;
  KxGladeInit window_;
};

struct Case {
  const char* name;
  // Done after the scanner read the file and before the window reads its report.
  std::function<void()> before_report;
  // Done after the report, before Delete.
  std::function<void()> before_delete;
  bool removed;
};

TEST_F(ReportedIdentity, DeleteRemovesOnlyTheFileTheScannerRead) {
  const std::string clean = "clean copy\n";
  const std::string same_size_clean(eicar_.size(), 'c');
  const Case cases[] = {
      {"unchanged", [] {}, [] {}, true},
      // A clean file renamed over the infected one while its report waited.
      {"renamed over before the report", [&] { ASSERT_EQ(rename((kDir + "clean.txt").c_str(), kFile.c_str()), 0); },
       [] {}, false},
      // Removed and written anew under the same name, taking the freed inode (as
      // ext4 hands out the lowest free one, the lower ones are taken first).
      {"written anew in its inode after the check", [] {},
       [&] {
         struct stat status {};
         ASSERT_EQ(stat(kFile.c_str(), &status), 0);
         const ino_t old_inode = status.st_ino;
         ASSERT_EQ(unlink(kFile.c_str()), 0);
         bool reused = false;
         for (int attempt = 0; attempt < 5000 && !reused; ++attempt) {
           const int fd = open(kFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
           ASSERT_GE(fd, 0);
           ASSERT_EQ(write(fd, same_size_clean.data(), same_size_clean.size()),
                     static_cast<ssize_t>(same_size_clean.size()));
           ASSERT_EQ(fstat(fd, &status), 0);
           close(fd);
           reused = status.st_ino == old_inode;
           if (!reused) {
             ASSERT_EQ(rename(kFile.c_str(), (kDir + "filler-" + std::to_string(attempt)).c_str()), 0);
           }
         }
         ASSERT_TRUE(reused) << "the file system gave the new file another inode";
       },
       false},
      // A clean copy restored over it in place: the same inode, other contents.
      {"restored in place after the check", [] {}, [&] { Overwrite(kFile, same_size_clean); }, false},
  };
  // The same whether Delete deletes or moves into the quarantine.
  for (const bool quarantine : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (quarantine ? ", into the quarantine" : ", deleted"));
    getMainConf().SetBool("Quarantine", quarantine);
    on_ClearListButton_clicked(nullptr, nullptr);
    kxtest::WriteFile(kFile, eicar_);
    kxtest::WriteFile(kDir + "clean.txt", clean);
    ASSERT_NO_FATAL_FAILURE(CheckHoldingTheReport(c.before_report));
    ASSERT_EQ(TopLevelRows(), (std::map<std::string, std::string>{{kRow, "infected with Eicar-Test-Signature"}}));
    ASSERT_NO_FATAL_FAILURE(c.before_delete());
    const std::string at_delete = kxtest::ReadFile(kFile);
    ASSERT_NO_FATAL_FAILURE(DeleteAll());
    if (c.removed) {
      EXPECT_EQ(access(kFile.c_str(), F_OK), -1);
      const std::map<std::string, std::string> moved = {{kRow, "moved to quarantine!"}};
      EXPECT_EQ(TopLevelRows(), (quarantine ? moved : std::map<std::string, std::string>()));
    } else {
      EXPECT_EQ(kxtest::ReadFile(kFile), at_delete);
      EXPECT_EQ(TopLevelRows(), (std::map<std::string, std::string>{{kRow, kChanged}}));
    }
  }
}

// A later check that reports the same file again makes its row act on the file
// that check read: changed and found infected again, it is deleted.
TEST_F(ReportedIdentity, ALaterCheckRefreshesTheFileOfARow) {
  ASSERT_NO_FATAL_FAILURE(CheckHoldingTheReport([] {}));
  ASSERT_NO_FATAL_FAILURE(Overwrite(kFile, eicar_ + "\n"));
  // Without the view cleared: the report merges into the existing row.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  ASSERT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the second check did not end";
  ASSERT_EQ(TopLevelRows(), (std::map<std::string, std::string>{{kRow, "infected with Eicar-Test-Signature"}}));
  ASSERT_NO_FATAL_FAILURE(DeleteAll());
  EXPECT_EQ(access(kFile.c_str(), F_OK), -1);
  EXPECT_EQ(TopLevelRows(), (std::map<std::string, std::string>{{kRow, "moved to quarantine!"}}));
}

}  // namespace
