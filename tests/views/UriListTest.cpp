// Reading what a file manager drops on the target list.
#include <gtest/gtest.h>

#include "UriList.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> paths;
  std::vector<std::string> refused;
};

// Tests are named by their case; the rest of a case would print as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ReadUriListCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReadUriListCases, GivesLocalPathsAndRefusesTheRest) {
  const Case& c = GetParam();
  const DroppedUris dropped = ReadUriList(c.text, "myhost");
  EXPECT_EQ(dropped.paths, c.paths);
  EXPECT_EQ(dropped.refused, c.refused);
}

const Case kCases[] = {
    {"Empty", "", {}, {}},
    {"FolderAndFileWithBlanks",
     "file:///home/u/Some%20Folder/\r\nfile:///home/u/a%20file%2C%20%22quoted%22.txt\r\n",
     {"/home/u/Some Folder", "/home/u/a file, \"quoted\".txt"},
     {}},
    {"LineFeedsOnlyAndNoFinalNewline", "file:///a\nfile:///b", {"/a", "/b"}, {}},
    {"CommentsAndBlankLinesSkipped", "# from a file manager\r\n\r\nfile:///a\r\n", {"/a"}, {}},
    {"NonUtf8BytesKept", "file:///tmp/caf%E9\r\n", {"/tmp/caf\xe9"}, {}},
    {"EncodedPercentAndHash", "file:///a%25b%23c\r\n", {"/a%b#c"}, {}},
    {"NewlineInAName", "file:///x%0Ay\r\n", {"/x\ny"}, {}},
    {"LocalHostNames",
     "file://localhost/a\r\nfile://LOCALHOST/b\r\nfile://myhost/c\r\nfile:/d\r\nFILE:///e\r\n",
     {"/a", "/b", "/c", "/d", "/e"},
     {}},
    {"RootStaysRoot", "file:///\r\n", {"/"}, {}},
    {"DuplicatesOnce", "file:///a/\r\nfile:///a\r\nfile://localhost/a\r\n", {"/a"}, {}},
    {"RemoteAndOtherSchemesRefused",
     "file:///ok\r\nsftp://server/home/u/x\r\nfile://otherhost/etc/passwd\r\nhttp://example.org/a%20b\r\n"
     "smb://nas/share\r\n",
     {"/ok"},
     {"sftp://server/home/u/x", "file://otherhost/etc/passwd", "http://example.org/a%20b", "smb://nas/share"}},
    {"BrokenNamesRefused",
     "file:///a%2\r\nfile:///a%zz\r\nfile:///a%00b\r\nfile://\r\nfile:relative\r\n/plain/path\r\n",
     {},
     {"file:///a%2", "file:///a%zz", "file:///a%00b", "file://", "file:relative", "/plain/path"}},
    {"EscapedSlashRefused", "file:///a%2Fb\r\nfile:///a%2fb\r\nfile:///a/b\r\n", {"/a/b"},
     {"file:///a%2Fb", "file:///a%2fb"}},
    {"TrailingNulOfSomeSenders", std::string("file:///a\r\n\0", 12), {"/a"}, {}},
};

// The window reads a large drop in pieces between its other work: read with a
// deadline that has always passed, a list comes out as read at once, piece by piece.
TEST_P(ReadUriListCases, ReadInPiecesGivesTheSame) {
  const Case& c = GetParam();
  UriListReader reader{c.text, "myhost"};
  int pieces = 1;
  while (!reader.ReadUntil(std::chrono::steady_clock::time_point::min())) ++pieces;
  EXPECT_EQ(reader.Read().paths, c.paths);
  EXPECT_EQ(reader.Read().refused, c.refused);
  EXPECT_LT(pieces, 1 + static_cast<int>(c.text.size()) / 1000 + 1);
}

// A file manager's drop of many files: each once, in the order dropped, however
// often and however spelt it comes, read in pieces.
std::string ManyFiles(std::vector<std::string>* paths) {
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      const std::string name = "/home/u/Docs, \"old\"/f" + std::to_string(i) + "\xe9 infected";
      if (round == 0) paths->push_back(name);
      text += std::string(round == 1 ? "file://localhost" : "file://") +
              "/home/u/Docs%2C%20%22old%22/f" + std::to_string(i) + "%E9%20infected" + (round == 2 ? "/" : "") +
              "\r\n";
    }
    text += "file:///home/u/a%2Fb\r\n";
  }
  return text;
}

TEST(UriListReader, AManyFilesDropComesInPiecesEachPathOnce) {
  std::vector<std::string> paths;
  const std::string text = ManyFiles(&paths);
  UriListReader reader{text, "myhost"};
  int pieces = 1;
  while (!reader.ReadUntil(std::chrono::steady_clock::time_point::min())) ++pieces;
  EXPECT_GT(pieces, 50);
  EXPECT_EQ(reader.Read().paths, paths);
  EXPECT_EQ(reader.Read().refused, std::vector<std::string>(3, "file:///home/u/a%2Fb"));
  EXPECT_EQ(ReadUriList(text, "myhost").paths, paths);
}

INSTANTIATE_TEST_SUITE_P(UriList, ReadUriListCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
