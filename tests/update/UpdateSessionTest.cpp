// The course of one update and what its end tells the user.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "UpdateSession.h"

namespace {

// Drives UpdateSession through its phases, Idle to Running, on to Stopping when a stop is asked
// for, and back to Idle at End, and checks the text UpdateStatusText makes of an ended update.
// Begin, RequestStop and End each return whether they acted, so a second Begin, a repeated stop or
// an End without an update is refused. End yields a result carrying the status text and the values
// read from the output, at most once per Begin. Exit builds an UpdaterExit and Said feeds text
// through UpdaterOutput line by line.
UpdaterExit Exit(UpdaterExit::Kind kind, int code = 0, const std::string& reason = "") {
  UpdaterExit exit;
  exit.kind = kind;
  exit.code = code;
  exit.reason = reason;
  return exit;
}

// Splits on '\n' and hands each piece to Take: "a\nb" gives Take("a") then Take("b"), a trailing
// newline adds no empty line, and empty text calls Take not at all.
UpdaterOutput Said(const std::string& text) {
  UpdaterOutput output;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    // On the last piece find returns npos, so end - start wraps to a huge count and substr takes
    // the rest of the text.
    output.Take(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return output;
}

}  // namespace

TEST(UpdateSession, OneUpdateAtATime) {
  UpdateSession session;
  EXPECT_EQ(session.CurrentPhase(), UpdateSession::Phase::Idle);
  EXPECT_TRUE(session.Begin());
  EXPECT_FALSE(session.Begin());  // the second Update brings the window up instead
  EXPECT_EQ(session.CurrentPhase(), UpdateSession::Phase::Running);
  ASSERT_TRUE(session.End(Exit(UpdaterExit::Exited), Said("The virus bases are up to date")));
  EXPECT_EQ(session.CurrentPhase(), UpdateSession::Phase::Idle);
  EXPECT_TRUE(session.Begin());  // and after the end, a new one starts
}

TEST(UpdateSession, StopTellsTheUpdaterOnceAndOnlyWhileItRuns) {
  UpdateSession session;
  EXPECT_FALSE(session.RequestStop());  // nothing runs
  ASSERT_TRUE(session.Begin());
  EXPECT_TRUE(session.RequestStop());
  EXPECT_EQ(session.CurrentPhase(), UpdateSession::Phase::Stopping);
  EXPECT_FALSE(session.RequestStop());  // told already
  EXPECT_FALSE(session.Begin());        // still ending: the window is still there
  // An End after a stop still ends the update and returns a result.
  ASSERT_TRUE(session.End(Exit(UpdaterExit::Signalled, SIGTERM), Said("Fetching daily.cvd")));
  EXPECT_FALSE(session.RequestStop());  // after the end
}

TEST(UpdateSession, AnEndCountsOnce) {
  UpdateSession session;
  EXPECT_FALSE(session.End(Exit(UpdaterExit::Exited), Said("x")));  // belongs to no update
  ASSERT_TRUE(session.Begin());
  // The status text comes from the last line, while the engine version comes from the earlier one.
  const auto first = session.End(Exit(UpdaterExit::Exited, 1), Said("Engine version: 1.0.7\nUpdate failed: no mirror"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status_text, "Update failed: no mirror");
  EXPECT_EQ(first->values.engine_version, "1.0.7");  // values count whatever the end
  EXPECT_FALSE(session.End(Exit(UpdaterExit::Exited, 1), Said("again")));
}

// Read from the table: a zero exit shows the last line even after a stop; a stop with any other
// end shows "Update stopped"; NotFound shows "updater not found" whatever the stop; CannotRun adds
// its reason; other failures put "Update failed: " before the last line, or name the status or
// signal when the line is empty, as exit 3 gives "the updater ended with status 3".
TEST(UpdateStatusText, SaysHowTheUpdateEnded) {
  const struct {
    UpdaterExit exit;
    std::string last_line;
    bool stop_requested;
    std::string text;
  } cases[] = {
      {Exit(UpdaterExit::Exited, 0), "The virus bases are up to date", false, "The virus bases are up to date"},
      {Exit(UpdaterExit::Exited, 0), "Update finished: daily.cvd", false, "Update finished: daily.cvd"},
      {Exit(UpdaterExit::Exited, 0), "", false, ""},
      // It finished before the stop reached it: it did its work.
      {Exit(UpdaterExit::Exited, 0), "Update finished: daily.cvd", true, "Update finished: daily.cvd"},
      {Exit(UpdaterExit::Exited, 1), "Update failed: timeout after 30 s", false, "Update failed: timeout after 30 s"},
      {Exit(UpdaterExit::Exited, 1),
       "Update failed: no update source is enabled in /var/korvex/bases/update.kvl", false,
       "Update failed: no update source is enabled in /var/korvex/bases/update.kvl"},
      {Exit(UpdaterExit::Exited, 2), "cannot open ~/.korvex/korvex.ini", false,
       "Update failed: cannot open ~/.korvex/korvex.ini"},
      {Exit(UpdaterExit::Signalled, SIGSEGV), "Fetching daily.cvd", false, "Update failed: Fetching daily.cvd"},
      {Exit(UpdaterExit::Exited, 3), "", false, "Update failed: the updater ended with status 3"},
      {Exit(UpdaterExit::Signalled, SIGKILL), "", false, "Update failed: the updater was ended by signal 9"},
      {Exit(UpdaterExit::Signalled, SIGTERM), "Fetching daily.cvd", true, "Update stopped"},
      {Exit(UpdaterExit::Exited, 1), "Update failed: stopped", true, "Update stopped"},
      {Exit(UpdaterExit::NotFound, 0, "No such file or directory"), "", false, "updater not found"},
      {Exit(UpdaterExit::NotFound, 0, "No such file or directory"), "", true, "updater not found"},
      {Exit(UpdaterExit::CannotRun, 0, "Permission denied"), "", false, "Update failed: Permission denied"},
  };
  for (const auto& c : cases) {
    // Only the text is compared; the streamed kind, code and line name the failing row.
    EXPECT_EQ(UpdateStatusText(c.exit, c.last_line, c.stop_requested), c.text)
        << "kind " << c.exit.kind << ", code " << c.exit.code << ", last line \"" << c.last_line << "\""
        << (c.stop_requested ? ", stopped" : "");
  }
}
