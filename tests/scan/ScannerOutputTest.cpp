// Classification of scanner lines and the cutting of the output stream into lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ScannerOutput.h"

namespace {

// One row of the classification table; every field is compared with the ScannerLine that
// ClassifyScannerLine returns for line.
struct LineCase {
  const char* line;
  ScannerLine::Kind kind;
  const char* flags;   // TranslateParseCodeToText of the classification
  const char* object;  // object text, depth markers included
  // Status text as cut from the line: empty for version and ignored lines, and a trailing \r stays
  // in it, as "Ok\r" shows.
  const char* status;
  // Count of leading '>' markers: ">>/a/b.zip/c.tar/d.exe" gives 2, and a name without markers
  // gives 0.
  int depth;
};

}  // namespace

// The cases pin how a line is split. With " - " the object ends before the separator, while
// phrases such as "infected with" leave the blank before them in the object, as "x.txt " shows.
TEST(ClassifyScannerLine, Table) {
  const LineCase cases[] = {
      {"/home/u/a.txt - Ok", ScannerLine::Object, "OK|SKIP_FILE", "/home/u/a.txt", "Ok", 0},
      {"/home/u/a.txt - Ok, cured", ScannerLine::Object, "SKIP_FILE", "/home/u/a.txt", "Ok, cured", 0},
      {"/home/u/sample.com infected with Y", ScannerLine::Object, "INF_FILE|WITHOUT_TIRE", "/home/u/sample.com ",
       "infected with Y", 0},
      {"x.txt probably infected with Y", ScannerLine::Object, "PROB_INF_FILE|WITHOUT_TIRE", "x.txt ",
       "probably infected with Y", 0},
      {"x.txt infected with modification of Y", ScannerLine::Object, "MOD_INF_FILE|WITHOUT_TIRE", "x.txt ",
       "infected with modification of Y", 0},
      // The status is the one the writer put after the name: phrases inside the name,
      // as whole directory names or after blanks, are part of the name.
      {"/home/u/Okra/a.txt - Ok", ScannerLine::Object, "OK|SKIP_FILE", "/home/u/Okra/a.txt", "Ok", 0},
      {"/win/archive/eicar.com infected with E", ScannerLine::Object, "INF_FILE|WITHOUT_TIRE",
       "/win/archive/eicar.com ", "infected with E", 0},
      {"/t/a - Ok infected with E", ScannerLine::Object, "INF_FILE|WITHOUT_TIRE", "/t/a - Ok ", "infected with E", 0},
      {"/t/a infected with X - Ok", ScannerLine::Object, "OK|SKIP_FILE", "/t/a infected with X", "Ok", 0},
      {"/t/skipped/cured!/My Ok files - deleted!", ScannerLine::Object, "ACTION|DELETED",
       "/t/skipped/cured!/My Ok files", "deleted!", 0},
      {"/t/x - Ok probably infected with E", ScannerLine::Object, "PROB_INF_FILE|WITHOUT_TIRE", "/t/x - Ok ",
       "probably infected with E", 0},
      {"/a/my-dir/f - Ok", ScannerLine::Object, "OK|SKIP_FILE", "/a/my-dir/f", "Ok", 0},
      {"/a/my-dir/b.zip archive ZIP", ScannerLine::Object, "SKIP_FILE|ARCHIVE", "/a/m", "archive ZIP", 0},
      {"-x - Ok", ScannerLine::Object, "OK|SKIP_FILE", "-x", "Ok", 0},
      {"- Ok", ScannerLine::Object, "OK|SKIP_FILE", "", "Ok", 0},
      {"/a/b.zip - archive ZIP", ScannerLine::Object, "SKIP_FILE|ARCHIVE", "/a/b.zip", "archive ZIP", 0},
      {">/a/b.zip/c.tar - archive TAR", ScannerLine::Object, "SKIP_FILE|ARCHIVE", ">/a/b.zip/c.tar", "archive TAR", 1},
      {">>/a/b.zip/c.tar/d.exe infected with Z", ScannerLine::Object, "INF_FILE|WITHOUT_TIRE",
       ">>/a/b.zip/c.tar/d.exe ", "infected with Z", 2},
      {"/f - cannot open file with error: Permission denied", ScannerLine::Object, "SKIP_FILE|ERROR_WITH_ACTION", "/f",
       "cannot open file with error: Permission denied", 0},
      {"/f - read error!", ScannerLine::Object, "SKIP_FILE|ERROR_WITH_ACTION", "/f", "read error!", 0},
      {"/f - cured!", ScannerLine::Object, "ACTION|CURED", "/f", "cured!", 0},
      {"/f - deleted!", ScannerLine::Object, "ACTION|DELETED", "/f", "deleted!", 0},
      {"/f - incurable", ScannerLine::Object, "ACTION|INCURABLE", "/f", "incurable", 0},
      {"/f - nesting limit!", ScannerLine::Object, "SKIP_FILE|NESTING_LIMIT", "/f", "nesting limit!", 0},
      {"/f contains an advertising software AdW", ScannerLine::Object, "WITHOUT_TIRE|ADWARE", "/f ",
       "contains an advertising software AdW", 0},
      {"/f contains an intrusion tool H", ScannerLine::Object, "WITHOUT_TIRE|HACKTOOLS", "/f ",
       "contains an intrusion tool H", 0},
      {"/f\r - Ok\r", ScannerLine::Object, "OK|SKIP_FILE", "/f\r", "Ok\r", 0},
      {"Engine version: 4.4", ScannerLine::Version, "IGNORED", "", "", 0},
      {"nothing known here", ScannerLine::Ignored, "", "", "", 0},
      {"", ScannerLine::Ignored, "", "", "", 0},
  };
  // SCOPED_TRACE tags every failure inside the loop with its input line, so a mismatch names its
  // case.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const ScannerLine line = ClassifyScannerLine(c.line);
    EXPECT_EQ(line.kind, c.kind);
    // Comparing flag text rather than raw bits shows which named flags differ, in the order
    // TranslateParseCodeToText prints them.
    EXPECT_EQ(TranslateParseCodeToText(line.type), c.flags);
    EXPECT_EQ(line.object, c.object);
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.depth, c.depth);
  }
}

// A NUL byte anywhere, whether in the name, at the end or at the start, must make the line
// Ignored, so the text before the NUL never names a file.
TEST(ClassifyScannerLine, ALineHoldingANulByteNamesNothing) {
  using namespace std::string_literals;
  // The s suffix builds std::string values that keep the NUL; a plain literal would end at it. The
  // size streamed on failure tells the three cases apart.
  for (const std::string& line : {"/win/c/a\0b.com infected with X"s, "/win/c/a - Ok\0"s, "\0Engine version: 1"s})
    EXPECT_EQ(ClassifyScannerLine(line).kind, ScannerLine::Ignored) << line.size();
}

// The value is cut at a fixed offset from the start of the line. Two leading blanks move the
// phrase by two, so "  Engine version: 4.4" yields ": 4.4" instead of "4.4".
TEST(ClassifyScannerLine, VersionValuesAreCutFromTheStartOfTheLine) {
  EXPECT_EQ(ClassifyScannerLine("Engine version: 4.4").value, "4.4");
  EXPECT_TRUE(ClassifyScannerLine("Engine version: 4.4").type.Has(ENGINE_VERSION));
  EXPECT_EQ(ClassifyScannerLine("Total virus records: 123").value, "123");
  EXPECT_TRUE(ClassifyScannerLine("Shell version: 2").type.Has(SHELL_VERSION));
  EXPECT_EQ(ClassifyScannerLine("  Engine version: 4.4").value, ": 4.4");
  EXPECT_EQ(ClassifyScannerLine("Engine version:").value, "");   // nothing after the phrase
  EXPECT_EQ(ClassifyScannerLine("Engine version:x").value, "");  // only the separator
}

// Two predicates on the parsed type decide the case. One decides whether a line rewrites an
// existing row's status, and the other whether it adds a result row. Read errors and detections
// add rows, while cured, deleted and skipped lines only update.
TEST(ClassifyScannerLine, RowAndStatusRules) {
  // status_update is the expected NeedsStatusUpdate result, and row is the expected NeedsResultRow
  // result.
  struct Case {
    const char* line;
    bool status_update;
    bool row;
  } const cases[] = {
      {"/f - Ok", false, false},
      {"/f - skipped", true, false},
      {"/f - write error!", true, false},
      {"/f - read error!", true, true},
      {"/f - cannot open file with error: Permission denied", true, true},
      {"/f - cannot get file attributes with error: No such file or directory", true, true},
      {"/f - error read link", true, true},
      {"/f - header CRC error!", true, true},
      {"/f - decompression error!", true, true},
      {"/f - ignored!", true, false},
      {"/f - eradicated!", true, false},
      {"/f - incurable", true, false},
      {"/f - cured!", true, false},
      {"/f - deleted!", true, false},
      {"/f - moved!", false, false},
      {"/f - archive ZIP", false, false},
      {"/f - nesting limit!", false, false},
      {"/f - not enough memory to extract!", false, true},
      {"/f - scanning of this object is aborted", true, true},
      {"/f - ignored because a link to scanned path", true, false},
      {"/f - ignored because is specified in the ExcludePaths option", true, false},
      {"/f infected with X", false, true},
      {"/f probably infected with X", false, true},
      {"/f infected with modification of X", false, true},
      {"/f contains an advertising software X", false, true},
      {"/f contains a dialer program X", false, true},
      {"/f contains a joke (hoax) program X", false, true},
      {"/f contains a potentially dangerous software X", false, true},
      {"/f contains an intrusion tool X", false, true},
      {"/f packed by UPX", false, false},
  };
  // Both predicates see only line.type, so each case checks the flags that ClassifyScannerLine
  // set, not the text.
  for (const Case& c : cases) {
    const ScannerLine line = ClassifyScannerLine(c.line);
    EXPECT_EQ(NeedsStatusUpdate(line.type), c.status_update) << c.line;
    EXPECT_EQ(NeedsResultRow(line.type), c.row) << c.line;
  }
}

// Flags come out in a fixed order whatever order parseType got: WITHOUT_TIRE then INF_FILE prints
// as "INF_FILE|WITHOUT_TIRE". Flags without a name, such as OK_COMMA, INFO and SHELL_VERSION here,
// print nothing, and an empty set prints an empty string.
TEST(TranslateParseCodeToText, JoinsNamedFlagsInOrder) {
  EXPECT_EQ(TranslateParseCodeToText(parseType(WITHOUT_TIRE, INF_FILE)), "INF_FILE|WITHOUT_TIRE");
  EXPECT_EQ(TranslateParseCodeToText(parseType(OK_COMMA, INFO)), "");
  EXPECT_EQ(TranslateParseCodeToText(parseType(ERROR, NOT_CALC, SHELL_VERSION)), "ERROR|NOT_CALC");
  EXPECT_EQ(TranslateParseCodeToText(parseType()), "");
}

// TrimTrailingSpace strips blanks, tabs and line ends. TrimTrailingNonGraphic strips control bytes
// and blanks alike but keeps the first character, so a lone blank survives.
TEST(Trim, TrailingCharacters) {
  std::string a = "/a/b \t\r\n";
  TrimTrailingSpace(a);
  EXPECT_EQ(a, "/a/b");
  std::string b = "/x\x01 ";
  TrimTrailingNonGraphic(b);
  EXPECT_EQ(b, "/x");
  std::string c = " ";
  TrimTrailingNonGraphic(c);
  EXPECT_EQ(c, " ");  // the first character stays
}

namespace {
// Hands data to the assembler in pieces of chunk bytes and collects each complete line passed to
// the callback; an unfinished tail stays in the assembler. For 10 bytes and chunk 3 the pieces are
// 3, 3, 3 and 1.
std::vector<std::string> Feed(LineAssembler& assembler, const std::string& data, std::size_t chunk) {
  std::vector<std::string> lines;
  // at advances by chunk, and min keeps the last piece inside data.
  for (std::size_t at = 0; at < data.size(); at += chunk)
    assembler.Write(data.data() + at, std::min(chunk, data.size() - at),
                    [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}
}  // namespace

// The explicit length 45 keeps the embedded NUL in the string. Every chunk size must give the same
// four lines. The newline is cut off but a \r before it is kept, an empty line is still reported,
// and the text after the last newline stays pending.
TEST(LineAssembler, LinesSpanningChunksComeOutWholeWhateverTheChunking) {
  const std::string data = std::string("one\ntwo\r\n\nfour with a NUL \0 inside\nunfinished", 45);
  // Chunk 1 splits every line into single bytes; chunk 256 passes all 45 bytes in one write.
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 256u}) {
    LineAssembler assembler;
    const auto lines = Feed(assembler, data, chunk);
    ASSERT_EQ(lines.size(), 4u) << chunk;
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two\r");
    EXPECT_EQ(lines[2], "");
    // 24 bytes: the fourth line without its newline, NUL included.
    EXPECT_EQ(lines[3], std::string("four with a NUL \0 inside", 24));
    EXPECT_EQ(assembler.Pending(), "unfinished");
  }
}

// Six writes with no newline. Pending stops growing at kMaxLine, and when a newline finally comes
// the line is handed over at kMaxLine bytes without the "yyy". The following "next" arrives whole.
TEST(LineAssembler, AnEndlessLineIsCappedAndTheNextLineIsIntact) {
  LineAssembler assembler;
  std::vector<std::string> lines;
  // 1 << 20 is 1048576 bytes per write, 6 MiB in all.
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 6; ++i)
    assembler.Write(block.data(), block.size(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(assembler.Pending().size(), LineAssembler::kMaxLine);
  const std::string tail = "yyy\nnext\n";
  assembler.Write(tail.data(), tail.size(), [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), LineAssembler::kMaxLine);
  EXPECT_EQ(lines[1], "next");
}

// The fixed seed 7 makes the split the same on every run. Feeding all the data at once gives the
// reference list, and pieces of random size must produce the same lines in the same order.
TEST(LineAssembler, RandomChunkingMatchesWholeFeeding) {
  std::mt19937 random(7);
  std::string data;
  // Indexes divisible by 3 get the infection form and the others " - Ok": /f0 is infected, /f1 and
  // /f2 are Ok.
  for (int i = 0; i < 2000; ++i) data += "/f" + std::to_string(i) + (i % 3 ? " - Ok\n" : " infected with X\n");
  LineAssembler whole;
  const auto expected = Feed(whole, data, data.size());
  LineAssembler pieces;
  std::vector<std::string> got;
  for (std::size_t at = 0; at < data.size();) {
    // random() % 300 is 0 to 299, so each piece is 1 to 300 bytes, never empty, and min cuts the
    // last one to what is left.
    const std::size_t size = std::min<std::size_t>(1 + random() % 300, data.size() - at);
    pieces.Write(data.data() + at, size, [&](std::string_view line) { got.emplace_back(line); });
    at += size;
  }
  EXPECT_EQ(got, expected);
}
