// What the end of a scanner run means, and the last line of its standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "RunEnd.h"

TEST(ClassifyRunEnd, ErrorStatusesAndUnaskedSignalsAreFailures) {
  const struct {
    int wait_status;
    bool stop_requested;
    RunEnd::Kind kind;
    int code;
  } cases[] = {
      {W_EXITCODE(0, 0), false, RunEnd::Finished, 0},
      {W_EXITCODE(1, 0), false, RunEnd::Finished, 1},  // something found
      {W_EXITCODE(2, 0), false, RunEnd::ErrorStatus, 2},
      {W_EXITCODE(127, 0), false, RunEnd::ErrorStatus, 127},
      // Asked to stop, a scanner ends as it sees fit: ours with 3, "interrupted".
      {W_EXITCODE(3, 0), true, RunEnd::Stopped, 3},
      {W_EXITCODE(2, 0), true, RunEnd::Stopped, 2},
      {W_EXITCODE(1, 0), true, RunEnd::Stopped, 1},
      {W_EXITCODE(3, 0), false, RunEnd::ErrorStatus, 3},
      {W_EXITCODE(0, 0), true, RunEnd::Stopped, 0},
      {W_EXITCODE(0, SIGSEGV), false, RunEnd::Killed, SIGSEGV},
      {W_EXITCODE(0, SIGKILL), false, RunEnd::Killed, SIGKILL},
      {W_EXITCODE(0, SIGKILL), true, RunEnd::Stopped, SIGKILL},
      {W_EXITCODE(0, SIGUSR1), true, RunEnd::Stopped, SIGUSR1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("wait status " + std::to_string(c.wait_status) + (c.stop_requested ? ", stopped" : ""));
    const RunEnd end = ClassifyRunEnd(c.wait_status, c.stop_requested);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.Failed(), c.kind == RunEnd::ErrorStatus || c.kind == RunEnd::Killed);
  }
}

TEST(LastLine, KeepsTheLastLineThatSaysSomethingWhateverTheChunks) {
  const struct {
    std::vector<std::string> chunks;
    std::string last;
  } cases[] = {
      {{}, ""},
      {{"one\ntwo\n"}, "two"},
      {{"one\nt", "w", "o\n"}, "two"},
      {{"one\ntwo\n\n   \n"}, "two"},       // blank lines after it change nothing
      {{"one\nunfinished"}, "unfinished"},  // a last line without its newline counts
      {{"one\r\n"}, "one"},                 // trailing white space goes
      {{"  indented  \n"}, "  indented"},
  };
  for (const auto& c : cases) {
    LastLine last;
    std::string fed;
    for (const std::string& chunk : c.chunks) {
      last.Feed(chunk);
      fed += chunk;
    }
    EXPECT_EQ(last.Get(), c.last) << fed;
  }
}

TEST(LastLine, ALongLineKeepsItsBeginningAndClearForgetsAll) {
  LastLine last;
  last.Feed(std::string(3000, 'a'));
  last.Feed(std::string(3000, 'b') + "\n");
  EXPECT_EQ(last.Get(), std::string(LastLine::kMaxLine, 'a'));
  last.Feed("next\n");
  EXPECT_EQ(last.Get(), "next");
  last.Clear();
  EXPECT_EQ(last.Get(), "");
}

// The scanner's word that its engine runs unconfined, however the chunks fall; other
// lines that merely mention it are no such word, and Clear forgets it.
TEST(LastLine, KeepsTheScannersWordThatItsEngineRunsUnconfined) {
  const std::string said = "korvex: the engine runs partly unconfined: the file system is not confined: this kernel "
                           "offers no Landlock.\n";
  const std::string text = "korvex: virus base /x: broken\n" + said + "korvex: engine: /a: the engine runs unconfined: x\n";
  for (std::size_t chunk : {1u, 7u, 1000u}) {
    LastLine last;
    for (std::size_t at = 0; at < text.size(); at += chunk) last.Feed(std::string_view(text).substr(at, chunk));
    EXPECT_EQ(last.UnconfinedNotice(),
              "the engine runs partly unconfined: the file system is not confined: this kernel offers no Landlock.")
        << chunk;
    last.Clear();
    EXPECT_EQ(last.UnconfinedNotice(), "");
  }
  LastLine plain;
  plain.Feed("korvex: the engine runs confined\nthe engine runs unconfined: not at the start\n");
  EXPECT_EQ(plain.UnconfinedNotice(), "");
}

namespace {

// The scanner's lines on standard error that name a base it left out, whatever the
// chunks; a line that merely mentions a base later is none of them.
TEST(LastLine, NamesTheBasesTheScannerDidNotUse) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> unused;
  } cases[] = {
      {"None", "korvex: the engine runs confined\n", {}},
      {"Dangling link",
       "korvex: virus base /home/u/.korvex/local-bases/daily.cvd.vdb: cannot be read\n",
       {"virus base /home/u/.korvex/local-bases/daily.cvd.vdb: cannot be read"}},
      {"Two, and a name with blanks",
       "korvex: virus base /h/my bases/a.ndb.vdb: Malformed database\nkorvex: virus base /h/b: not a file\n",
       {"virus base /h/my bases/a.ndb.vdb: Malformed database", "virus base /h/b: not a file"}},
      {"Only at the start of a line", "korvex: cannot read the settings: korvex: virus base /x\n", {}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1u, 5u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      LastLine last;
      for (std::size_t at = 0; at < c.text.size(); at += chunk) last.Feed(std::string_view(c.text).substr(at, chunk));
      EXPECT_EQ(last.UnusedBases(), c.unused);
      last.Clear();
      EXPECT_TRUE(last.UnusedBases().empty());
    }
  }
}

}  // namespace
