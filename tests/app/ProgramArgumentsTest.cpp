// The program started with arguments, as a terminal or a file manager starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// ended is false when the program did not exit within the timeout. status stays -1 unless it
// exited normally.
struct Outcome {
  bool ended = false;
  int status = -1;
  std::string out, err;
};

// Runs the program without a display, as --help and the like need none.
Outcome RunWithoutDisplay(const std::vector<std::string>& arguments) {
  // DISPLAY is removed only while the child is spawned and is restored afterwards, so later tests
  // that need the display still find it. Output goes to files under HOME.
  const std::string home = std::getenv("HOME");
  std::vector<std::string> argv{KX_PROGRAM_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  kxtest::Child program = kxtest::Spawn(argv, home + "/stdout", home + "/stderr");
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  Outcome outcome;
  int status = 0;
  outcome.ended = program.Wait(10s, &status);
  if (!outcome.ended) program.Kill();
  // A program killed by a signal, or killed after the timeout, reads as status -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = kxtest::ReadFile(home + "/stdout");
  outcome.err = kxtest::ReadFile(home + "/stderr");
  return outcome;
}

TEST(ProgramArguments, HelpPrintsAShortTextAndExitsZero) {
  // A path after the option does not stop the help. The text must start with the usage line,
  // mention --version and fit in at most 8 lines.
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Outcome run = RunWithoutDisplay({option, "/some/path"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: KorvexGUI_Unix [PATH...]\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
    EXPECT_LE(kxtest::SplitLines(run.out).size(), 8u);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ProgramArguments, VersionPrintsTheVersionAndExitsZero) {
  const Outcome run = RunWithoutDisplay({"--version"});
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "KorvexGUI_Unix " KX_PROJECT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST(ProgramArguments, AnUnknownOptionGetsAUsageLineOnStandardErrorAndStatusTwo) {
  for (const char* option : {"--frobnicate", "-q"}) {
    SCOPED_TRACE(option);
    // The path comes before the unknown option, so the option is rejected wherever it stands. The
    // result is one line on standard error, naming the option, and status 2.
    const Outcome run = RunWithoutDisplay({"/win", option});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const auto lines = kxtest::SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(option), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("usage: KorvexGUI_Unix"), std::string::npos) << lines[0];
  }
}

// The paths given become this start's targets, checked and in order, and the check
// starts by itself; the saved default targets stay as they were.
TEST(ProgramArguments, PathsBecomeTheTargetsAndTheCheckStartsAtOnce) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the suite under Xvfb";
  const std::string scanner = kxtest::ReadFile(KX_TEST_SCANNER_PATH);
  ASSERT_FALSE(scanner.empty());
  // The test scanner program is copied into place and made executable, with the script it reads
  // beside it.
  kxtest::WriteFile("/opt/korvex/korvex", scanner);
  chmod("/opt/korvex/korvex", 0755);
  kxtest::WriteFile("/opt/korvex/script", "out /win/x - Ok\n");
  kxtest::WriteFile("/win/default-target", "x");  // a default target that must not be checked
  const std::string home = std::getenv("HOME");
  // The directory name holds a space. chdir makes it the program's working directory, so "relative
  // file" and "-dash" resolve against it.
  const std::string caller = home + "/caller dir";
  kxtest::WriteFile(caller + "/relative file", "x");
  kxtest::WriteFile(home + "/b, with \"quotes\"", "x");
  ASSERT_EQ(chdir(caller.c_str()), 0);

  // After "--", "-dash" is taken as a path and not as an option. The nonexistent path is passed as
  // well.
  kxtest::Child program =
      kxtest::Spawn({KX_PROGRAM_PATH, home + "/b, with \"quotes\"", "relative file", "/no/such/path", "--", "-dash"},
                    home + "/stdout", home + "/stderr");
  // Polls for at most 20 s until the scanner has recorded its targets.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (access("/opt/korvex/record/targets", F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);  // the copy is written whole before the scanner goes on
  // SIGTERM must end the program with status 0.
  kill(program.pid, SIGTERM);
  int status = 0;
  const bool ended = program.Wait(10s, &status);
  if (!ended) program.Kill();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kxtest::ReadFile(home + "/stderr");

  // Targets in argument order: absolute paths as given, even a missing one, and relative ones
  // joined to the caller's directory. An empty line ends the list.
  EXPECT_EQ(kxtest::ReadFile("/opt/korvex/record/targets"),
            home + "/b, with \"quotes\"\n" + caller + "/relative file\n/no/such/path\n" + caller + "/-dash\n\n")
      << kxtest::ReadFile(home + "/stderr");
  // The saved settings still name the default target, and not one of this start's.
  const std::string settings = kxtest::ReadFile(home + "/.korvex/korvex.ini");
  EXPECT_EQ(settings.find("relative file"), std::string::npos);
  EXPECT_EQ(settings.find("no/such/path"), std::string::npos);
}

TEST(DesktopEntry, IsValidAndPassesFilesAndFoldersToTheProgram) {
  const std::string entry = std::string(KX_SOURCE_DIR) + "/data/KorvexGUI_Unix.desktop";
  const std::string home = std::getenv("HOME");
  kxtest::Child validate = kxtest::Spawn({"/usr/bin/desktop-file-validate", entry}, home + "/out", home + "/err");
  int status = 0;
  ASSERT_TRUE(validate.Wait(20s, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << kxtest::ReadFile(home + "/out") << kxtest::ReadFile(home + "/err");
  // desktop-file-validate prints hints that do not fail it; there are none either.
  EXPECT_EQ(kxtest::ReadFile(home + "/out"), "");

  const auto lines = kxtest::SplitLines(kxtest::ReadFile(entry));
  // Returns the text after "key=" on the first line that starts with it, or "(missing)" when no
  // line does.
  auto value = [&](const std::string& key) {
    for (const std::string& line : lines)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return std::string("(missing)");
  };
  // %F lets a file manager pass several files and folders at once. The MimeType list must include
  // both folders and any file.
  EXPECT_EQ(value("Exec"), "KorvexGUI_Unix %F");
  const std::string types = value("MimeType");
  EXPECT_NE(types.find("inode/directory;"), std::string::npos) << types;
  EXPECT_NE(types.find("application/octet-stream;"), std::string::npos) << types;
}

}  // namespace
