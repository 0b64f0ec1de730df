// The program as a user starts it: in the sandbox, on the test run's X display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "TestSupport.h"

using namespace std::chrono_literals;

TEST(StartUp, ShowsTheMainWindowAndExitsCleanlyWhenItIsClosed) {
  // Every step below needs an X server, so the test stops here, before starting anything, when no
  // display is set.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the suite under Xvfb";
  const std::string out = std::string(std::getenv("HOME")) + "/stdout";
  const std::string err = std::string(std::getenv("HOME")) + "/stderr";
  // Both streams go to files under HOME so that standard error can be read back for the failure
  // message and searched once the program has exited.
  kxtest::Child program = kxtest::Spawn({KX_PROGRAM_PATH}, out, err);

  const unsigned long window = kxtest::x11::WaitForWindow("Korvex Scanner", 20s);
  // The program is killed first because the failed ASSERT below returns from the test, and the
  // child would otherwise be left running.
  if (window == 0) program.Kill();
  ASSERT_NE(window, 0u) << kxtest::ReadFile(err);
  if (const char* shots = std::getenv("KX_SCREENSHOT_DIR")) kxtest::x11::Screenshot(std::string(shots) + "/main-window.png");

  ASSERT_TRUE(kxtest::x11::RequestClose(window));
  int status = 0;
  // Closing the window must end the process within ten seconds; Wait reports whether it did and
  // fills in the wait status.
  const bool ended = program.Wait(10s, &status);
  if (!ended) program.Kill();
  ASSERT_TRUE(ended) << "the program kept running after its window was closed";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // GTK and libglade complain on standard error about a missing handler or widget.
  const std::string errors = kxtest::ReadFile(err);
  EXPECT_EQ(errors.find("could not find signal handler"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("WARNING"), std::string::npos) << errors;
}

TEST(StartUp, WithoutADisplayItSaysSoInOneLineAndFails) {
  const std::string err = std::string(std::getenv("HOME")) + "/stderr";
  // The unset lasts for the rest of this test process, so the child starts with no DISPLAY at all.
  unsetenv("DISPLAY");
  kxtest::Child program = kxtest::Spawn({KX_PROGRAM_PATH}, "", err);
  int status = 0;
  ASSERT_TRUE(program.Wait(10s, &status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  const auto lines = kxtest::SplitLines(kxtest::ReadFile(err));
  // Exactly one line, so any extra toolkit warning makes this fail.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no X display"), std::string::npos) << lines[0];
}
