// The parser's effects on the real main window: rows, statuses, status bar,
// progress, version values and the echo on standard output.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ConfHolder.h"
#include "EchoWriter.h"
#include "MainWindow.h"
#include "Parser.h"
#include "Progress.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StatusBar.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

// The fixture runs on the real main window, so each check reads the live tree store and status
// bar.
class Parser : public kxtest::MainWindowTest {
 protected:
  // The text goes to the parser in pieces of `chunk` bytes, with the last piece shorter. For
  // example, 600 bytes with the default 256 go as 256, 256 and 88. Lines therefore often straddle
  // two writes.
  static void Feed(const std::string& text, std::size_t chunk = 256) {
    for (std::size_t at = 0; at < text.size(); at += chunk)
      ParserWrite(text.data() + at, static_cast<int>(std::min(chunk, text.size() - at)));
    ParserFlushDisplay();
    // The echo is written by a thread of its own.
    EXPECT_TRUE(StandardOutputEcho().Flush(std::chrono::seconds(10)));
  }

  static std::vector<std::string> Rows() { return kxtest::ResultTreeRows(); }

  // This counts the messages stacked on the status bar. A test can then tell no message at all
  // from one whose text is empty.
  static unsigned StatusBarMessages() { return g_slist_length(GTK_STATUSBAR(StatusBarWidget())->messages); }

};

// Each case holds the parser input, the text expected on standard output, and the status-bar text.
// It also holds the rows as "name | status", with two blanks of indent per archive level.
struct EffectCase {
  const char* lines;
  const char* echo;
  const char* status_bar;
  std::vector<std::string> rows;
};

}  // namespace

TEST_F(Parser, LineEffects) {
  // The echo turns " - " into " : ", and a detection keeps the blank after the name before its " :
  // ". The status bar shows a tab and the object, without the "/win/" prefix (not "/windows/").
  // "Okra" in a path is not the Ok status, and only findings make rows.
  const EffectCase cases[] = {
      {"/home/u/a.txt - Ok\n", "/home/u/a.txt : Ok\n", "\t/home/u/a.txt", {}},
      {"/home/u/sample.com infected with Y\n", "/home/u/sample.com  : infected with Y\n", "\t/home/u/sample.com ",
       {"/home/u/sample.com | infected with Y"}},
      {"x.txt probably infected with Y\n", "x.txt  : probably infected with Y\n", "\tx.txt ",
       {"x.txt | probably infected with Y"}},
      {"m.exe infected with modification of Y\n", "m.exe  : infected with modification of Y\n", "\tm.exe ",
       {"m.exe | infected with modification of Y"}},
      {"/win/c/riskware contains a potentially dangerous software R\n",
       "/win/c/riskware  : contains a potentially dangerous software R\n", "\tc/riskware ",
       {"/win/c/riskware | contains a potentially dangerous software R"}},
      {"/windows/f - Ok\n", "/windows/f : Ok\n", "\t/windows/f", {}},
      {"/home/u/Okra/a.txt - Ok\n", "/home/u/Okra/a.txt : Ok\n", "\t/home/u/Okra/a.txt", {}},
      {"/a/b.zip - archive ZIP\n", "/a/b.zip : archive ZIP\n", "\t/a/b.zip", {}},
      // An object not wholly scanned is shown, an archive as well as a member.
      {"/a/big.zip - archive ZIP\n/a/big.zip - not enough memory to extract!\n",
       "/a/big.zip : archive ZIP\n/a/big.zip : not enough memory to extract!\n", "\t/a/big.zip",
       {"/a/big.zip | not enough memory to extract!"}},
      {"/a/c.zip - archive ZIP\n>/a/c.zip/big - not enough memory to extract!\n",
       "/a/c.zip : archive ZIP\n>/a/c.zip/big : not enough memory to extract!\n", "\t/a/c.zip/big",
       {"/a/c.zip | archive ZIP", "  big | not enough memory to extract!"}},
      {"/a/slow.bin - scanning of this object is aborted\n", "/a/slow.bin : scanning of this object is aborted\n",
       "\t/a/slow.bin", {"/a/slow.bin | scanning of this object is aborted"}},
      {"no phrase at all\n", "", "", {}},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // The list is cleared through the button handler itself, with no widget or data, so each case
    // starts with no rows.
    on_ClearListButton_clicked(nullptr, nullptr);
    gtk_statusbar_remove_all(GTK_STATUSBAR(StatusBarWidget()), 0);
    // Standard output is captured from here until Stop, so the echo thread's writes land in `out`.
    kxtest::CaptureFd out(1);
    Feed(c.lines);
    EXPECT_EQ(out.Stop(), c.echo);
    EXPECT_EQ(kxtest::StatusBarText(), c.status_bar);
    // An empty expected text must also mean no message was pushed at all.
    if (*c.status_bar == '\0') {
      EXPECT_EQ(StatusBarMessages(), 0u);  // no message at all, not an empty one
    }
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(Parser, NestedArchivesGetTheirRowsOnlyWithSomethingInfectedInside) {
  // Archives and clean members alone leave the tree empty.
  Feed("/a/b.zip - archive ZIP\n>/a/b.zip/c.tar - archive TAR\n>>/a/b.zip/c.tar/ok.txt - Ok\n");
  EXPECT_TRUE(Rows().empty());
  // An infected member two levels down creates rows for both enclosing archives, then its own.
  Feed(">>/a/b.zip/c.tar/d.exe infected with Z\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/a/b.zip | archive ZIP", "  c.tar | archive TAR",
                                              "    d.exe | infected with Z"}));
  // The archives holding the infected member are opened in the view.
  GtkTreePath* inner = gtk_tree_path_new_from_string("0:0");
  EXPECT_TRUE(gtk_tree_view_row_expanded(GetResultTreeView(), inner));
  gtk_tree_path_free(inner);
  // Later members attach under the archive rows already made, at the depth their '>' markers give.
  Feed(">>/a/b.zip/c.tar/e.exe infected with Z\n>/a/b.zip/f.exe infected with W\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/a/b.zip | archive ZIP", "  c.tar | archive TAR",
                                              "    d.exe | infected with Z", "    e.exe | infected with Z",
                                              "  f.exe | infected with W"}));
  // A depth-0 line empties the chain: the next member line of depth 1 has no parent row.
  Feed("/other - Ok\n/x.zip - archive ZIP\n>/x.zip/y infected with V\n");
  // Five earlier rows plus x.zip and y make seven. "/other - Ok" adds none.
  EXPECT_EQ(Rows().size(), 7u);
  EXPECT_EQ(Rows()[5], "/x.zip | archive ZIP");
  EXPECT_EQ(Rows()[6], "  y | infected with V");
  // SelectionNumber here matches the number of top-level rows, b.zip and x.zip.
  EXPECT_EQ(SelectionNumber, 2u);
}

TEST_F(Parser, ARepeatedReportUpdatesTheExistingRowAndAddsNothingBeneathIt) {
  Feed("/a/b.zip - archive ZIP\n>/a/b.zip/d.exe infected with Z\n");
  ASSERT_EQ(Rows().size(), 2u);
  // A second archive line does not replace the row's status. A member after the first report gets
  // no row, and a detection for the archive rewrites its status.
  Feed("/a/b.zip - archive RAR\n>/a/b.zip/e.exe infected with Z\n/a/b.zip infected with Q\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/a/b.zip | infected with Q", "  d.exe | infected with Z"}));
  EXPECT_EQ(SelectionNumber, 1u);
}

TEST_F(Parser, StatusLinesRewriteTheMatchingRows) {
  Feed("/v.com infected with A\n/w.com infected with B\n");
  // A status for a path without a row, such as /nothing, adds no row.
  Feed("/v.com - cured!\n/w.com - cannot open file with error: Permission denied\n/nothing - deleted!\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/v.com | cured!",
                                              "/w.com | cannot open file with error: Permission denied"}));
}

TEST_F(Parser, NothingIsAddedDuringACure) {
  Feed("/win/a.exe infected with A\n");
  Cureing = true;
  // With Cureing set, b.exe gets no row and a.exe's row keeps its first detection.
  Feed("/win/b.exe infected with B\n/win/a.exe infected with B\n");
  Cureing = false;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/win/a.exe | infected with A"}));
  EXPECT_FALSE(FindResult("/win/b.exe"));
}

TEST_F(Parser, ACureRunMarksArchivesIncurableAndAddsNoRows) {
  Feed("/a/b.zip - archive ZIP\n>/a/b.zip/d.exe infected with Z\n");
  Cureing = true;
  // In a cure run an archive that is reported again gets " : incurable" appended, and new.com gets
  // no row.
  Feed("/a/b.zip - archive ZIP\n>/a/b.zip/d.exe infected with Z\n/new.com infected with N\n");
  Cureing = false;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/a/b.zip | archive ZIP : incurable", "  d.exe | infected with Z"}));
}

TEST_F(Parser, VersionLinesGoIntoTheMainStore) {
  Feed("Engine version: 4.4\nShell version: 1.2 beta\nTotal virus records: 123\n");
  EXPECT_EQ(getMainConf().GetValueS("EngineVersion"), "4.4");
  EXPECT_EQ(getMainConf().GetValueS("ShellVersion"), "1.2 beta");
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 123);
  // An indented line still sets EngineVersion, to ": 5". A record count that is not a number
  // stores 0.
  Feed("  Engine version: 5\nTotal virus records: lots\n");
  EXPECT_EQ(getMainConf().GetValueS("EngineVersion"), ": 5");
  EXPECT_EQ(getMainConf().GetInt("TotalVirusRecord"), 0);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(Parser, ALineIsHandledOnlyWhenItsNewlineArrivesWhateverTheChunks) {
  const std::string text = "/x.com infected with Y\n/y.com infected with Z";
  // Fed one byte at a time, only the first line is complete, so only its row exists.
  for (char c : text) ParserWrite(&c, 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"/x.com | infected with Y"});
  ParserWrite("\n", 1);
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(Parser, TopLevelObjectsAreCountedOnceIntoTheDoneBytes) {
  kxtest::WriteFile("/win/dir/f", std::string(10, 'x'));
  kxtest::WriteFile("/win/abs/s.com", std::string(7, 'x'));
  // Stopping first leaves no walk running, so the done bytes come only from the lines fed below.
  StopFileCounting();
  // The relative names resolve under /win/, as the files were written there. dir/f appears three
  // times but adds its 10 bytes once, and s.com adds 7, giving 17.
  Feed("dir/f - archive ZIP\n>dir/f/inner - Ok\ndir/f - Ok\n/win/abs/s.com infected with Z\n");
  WaitForReportedSizes();
  std::uint64_t total = 0, done = 0;
  GetT(total, done);
  EXPECT_EQ(done, 17u);  // the archive once, the infected file without its trailing blank
  // An absolute path under /win/ also loses that prefix, and the detection's trailing blank stays.
  EXPECT_EQ(StatusBarText(), "\tabs/s.com ");
  StopFileCounting();
}

TEST_F(Parser, TheStatusBarKeepsOneMessageAndShowsValidText) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "/win/f" + std::to_string(i) + " - Ok\n";
  // Five thousand status updates leave one message, which shows the last object.
  Feed(many);
  EXPECT_EQ(StatusBarMessages(), 1u);
  EXPECT_EQ(StatusBarText(), "\tf4999");

  // Bytes that are not UTF-8 still give valid text in the status bar and in the row's status. Only
  // the detection line makes a row.
  Feed("/bad\xff\xfe name - Ok\n/bad\xff infected with \xff\xffX\n");
  EXPECT_EQ(StatusBarMessages(), 1u);
  EXPECT_TRUE(g_utf8_validate(StatusBarText().c_str(), -1, nullptr));
  ASSERT_EQ(Rows().size(), 1u);
  GtkTreeIter row;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(ResultStore), &row));
  gchar* status = nullptr;
  // Column 2 of the result store is read as the row's status string.
  gtk_tree_model_get(GTK_TREE_MODEL(ResultStore), &row, 2, &status, -1);
  EXPECT_TRUE(g_utf8_validate(status, -1, nullptr)) << status;
  g_free(status);
}

TEST_F(Parser, GarbageNeverCrashesOrAddsRowsWithoutAPhrase) {
  std::string junk;
  // (i * 7919) % 251 gives bytes 0 to 250, newlines included, so the junk splits into many lines.
  for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>((i * 7919) % 251));
  // Removing every 'O' means no line can carry the Ok status.
  junk.erase(std::remove(junk.begin(), junk.end(), 'O'), junk.end());  // no "Ok"
  // A chunk of 97 bytes makes line ends fall at arbitrary points within writes.
  Feed(junk + "\n", 97);
  // A line of megabytes, all depth markers: no enclosing archive is known, so the
  // object becomes a top-level row with what is left of its name.
  Feed(std::string(3 << 20, '>') + " infected with deep\n", 65536);
  ASSERT_FALSE(Rows().empty());
  // Once the markers are stripped nothing of the name is left, so the row's name column is empty.
  EXPECT_EQ(Rows().back(), " | infected with deep");
}
