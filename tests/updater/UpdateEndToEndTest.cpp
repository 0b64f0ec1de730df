// The product as a user meets it: a check that misses a file, an update that brings
// the signature for it, and the next check through the window that finds it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ProductFixture.h"
#include "UpdaterFixture.h"

using namespace std::chrono_literals;
using namespace kxtest::updater;

namespace {

std::vector<std::string> CheckThroughTheWindow() {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(StartButton), TRUE);
  EXPECT_TRUE(kxtest::RunMainLoopUntil(kxtest::Idle, 60s)) << "the check did not end";
  return kxtest::ResultTreeRows();
}

}  // namespace

TEST(UpdateEndToEnd, ASignatureFetchedByUrlIsFoundByTheNextCheckThroughTheWindow) {
  ClearProxyEnvironment();
  ASSERT_NO_FATAL_FAILURE(InstallUpdater());
  kxtest::WriteFile("/win/letter.txt", std::string("Dear friend, ") + kMarkerText + "\n");
  kxtest::WriteFile("/win/eicar.com", kxtest::Eicar());

  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  // The shipped base finds EICAR only.
  EXPECT_EQ(CheckThroughTheWindow(), (std::vector<std::string>{"eicar.com | infected with Eicar-Test-Signature"}));

  const std::string served = kxtest::MakeTempDir("served");
  kxtest::WriteFile(served + "/kxtest.ndb", MarkerBase());
  TestServer server("files", served);
  ASSERT_NE(server.Port(), 0);
  kxtest::WriteFile(CustomList(), "url " + server.Url("kxtest.ndb") + "\n");
  const UpdaterRun run = RunUpdater();
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(run.ExitCode(), 0) << run.Last() << "\n" << run.errors;
  EXPECT_EQ(run.Last(), "Update finished: kxtest.ndb");

  auto rows = CheckThroughTheWindow();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"eicar.com | infected with Eicar-Test-Signature",
                                            std::string("letter.txt | infected with ") + kMarkerSignature}));
  // The scanner counts what the updater counted.
  EXPECT_EQ(std::to_string(getMainConf().GetInt("TotalVirusRecord")),
            run.Value("Total virus records"));
}
