// Every object a check's summary counts has a row that names it: objects the real
// scanner could not open or read are listed beside the detections, as many as the
// summary says, as root (links that lead nowhere or round in a circle) and as an
// ordinary user (a file and a folder the user may not read).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "ProductFixture.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "SystemPaths.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

using kxtest::TopLevelRows;

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A check of /win/ in the real window; the rows and the summary it ended with.
struct CheckResult {
  std::map<std::string, std::string> rows;
  std::string summary;
};

CheckResult CheckWin(const std::function<void()>& after_start = [] {}) {
  std::optional<ProgramIcons> icons;
  KxGladeInit window;
  int argc = 1;
  char program[] = "KorvexGUI_Unix";
  char* args[] = {program, nullptr};
  char** argv = args;
  CheckResult result;
  EXPECT_EQ(StartUp(&argc, &argv, window, [&] { icons.emplace(); }), StartUpResult::Ok);
  after_start();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  EXPECT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the check did not end";
  result.rows = TopLevelRows();
  GtkWidget* summary = glade_xml_get_widget(window.xml, "RunSummaryLabel");
  EXPECT_NE(summary, nullptr);
  if (summary != nullptr) result.summary = gtk_label_get_text(GTK_LABEL(summary));
  return result;
}

TEST(UnreadableObjects, EveryObjectTheSummaryCountsHasARow) {
  ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
  kxtest::WriteFile("/win/found/eicar.com", kxtest::Eicar());
  kxtest::WriteFile("/win/letter, \"draft\".txt", "Dear friend,\n");
  ASSERT_EQ(symlink("/nonexistent/target", "/win/broken link"), 0);
  ASSERT_EQ(symlink("circle-b", "/win/circle-a"), 0);
  ASSERT_EQ(symlink("circle-a", "/win/circle-b"), 0);

  const CheckResult check = CheckWin();
  const std::string cannot_open = "cannot open file with error: ";
  int unreadable_rows = 0;
  for (const auto& [name, status] : check.rows)
    if (StartsWith(status, cannot_open)) ++unreadable_rows;
  EXPECT_EQ(unreadable_rows, 3) << ::testing::PrintToString(check.rows);
  ASSERT_EQ(check.rows.count("broken link"), 1u) << ::testing::PrintToString(check.rows);
  EXPECT_EQ(check.rows.at("broken link"), cannot_open + "No such file or directory");
  EXPECT_TRUE(StartsWith(check.rows.at("circle-a"), cannot_open));
  EXPECT_EQ(check.rows.at("found/eicar.com"), "infected with Eicar-Test-Signature");
  EXPECT_EQ(check.rows.size(), 4u) << "a clean file got a row";
  // The summary counts exactly the objects that have rows.
  EXPECT_NE(check.summary.find(": 1 infected, 3 could not be read"), std::string::npos) << check.summary;
}

}  // namespace

namespace {

// The scanner as an ordinary user runs it: the window starts the installed program,
// which here gives up root first. Root opens every file; the user "nobody" cannot
// open a file or a folder that only its owner may read.
void InstallScannerRunningAsNobody() {
  const std::string real = std::string(kx::ScannerProgram) + ".as-root";
  ASSERT_EQ(rename(kx::ScannerProgram, real.c_str()), 0);
  // The window's settings and target list are its own user's: that user hands them on.
  kxtest::WriteFile(kx::ScannerProgram,
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do case \"$a\" in\n"
                    "  -ini=*) chmod a+r \"${a#-ini=}\" ;;\n"
                    "  -@+*) chmod a+r \"${a#-@+}\" ;;\n"
                    "esac; done\n"
                    "exec setpriv --reuid=" + std::to_string(kxtest::kNobody) + " --regid=" +
                        std::to_string(kxtest::kNoGroup) + " --clear-groups '" + real + "' \"$@\"\n");
  ASSERT_EQ(chmod(kx::ScannerProgram, 0755), 0);
}

TEST(UnreadableObjects, AsAnOrdinaryUserWhatItMayNotReadIsListedAndCounted) {
  ASSERT_NO_FATAL_FAILURE(kxtest::InstallProduct());
  ASSERT_NO_FATAL_FAILURE(InstallScannerRunningAsNobody());
  kxtest::WriteFile("/win/shared/eicar.com", kxtest::Eicar());
  kxtest::WriteFile("/win/shared/private notes.txt", "only mine\n");
  ASSERT_EQ(chmod("/win/shared/private notes.txt", 0600), 0);
  kxtest::WriteFile("/win/closed/inside.txt", "never seen\n");
  ASSERT_EQ(chmod("/win/closed", 0700), 0);
  // What the scanner as that user needs: the way to its settings and targets.
  ASSERT_TRUE(kxtest::Shell("chmod -R a+rX /win/shared && chmod 0600 '/win/shared/private notes.txt'"));

  // The user's own tree (settings, bases, logs), made on the first start, is that
  // user's.
  const CheckResult check = CheckWin([] {
    const std::string home = std::getenv("HOME");
    ASSERT_TRUE(kxtest::Shell("chown -R " + std::to_string(kxtest::kNobody) + ":" +
                              std::to_string(kxtest::kNoGroup) + " '" + home + "' && chmod o+x \"$(dirname '" +
                              home + "')\""));
  });
  const std::string denied = "cannot open file with error: Permission denied";
  EXPECT_EQ(check.rows, (std::map<std::string, std::string>{
                            {"closed", denied},
                            {"shared/eicar.com", "infected with Eicar-Test-Signature"},
                            {"shared/private notes.txt", denied},
                        }));
  EXPECT_NE(check.summary.find(": 1 infected, 2 could not be read"), std::string::npos) << check.summary;
}

}  // namespace
