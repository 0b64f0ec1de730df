// The identity line the scanner writes before a finding: it reads back as the
// stamp written, and a reader of the output grammar passes it over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "FileStamp.h"
#include "IdentityLine.h"
#include "ScannerOutput.h"
#include "TestSupport.h"

// Two stamps are put through the line and back: one taken from a real file and one of edge values,
// and each must come back equal.
TEST(IdentityLine, ReadsBackAsWrittenAndIsNoObjectLine) {
  kxtest::WriteFile("/win/stamp/a file", "contents");
  const int fd = open("/win/stamp/a file", O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::optional<kx::FileStamp> stamp = kx::StampOfDescriptor(fd);
  close(fd);
  ASSERT_TRUE(stamp.has_value());
  // The file holds "contents", which is eight bytes, so the stamp's size field is 8.
  EXPECT_EQ(stamp->size, 8);

  // Each field is pushed to an extreme: all-ones device and inode, negative seconds, the largest
  // nanosecond count below one second, zero size and no birth time. The text form must keep sign
  // and width for these to read back.
  kx::FileStamp edges;
  edges.dev = ~0ull;
  edges.ino = ~0ull;
  edges.birth = false;
  edges.born_sec = -1;
  edges.born_nsec = 999999999;
  edges.size = 0;
  edges.mtime_sec = -5;
  for (const kx::FileStamp& written : {*stamp, edges}) {
    const std::string line = IdentityLine(written);
    // The scanner-output grammar must pass the identity line over as Ignored, so it never becomes
    // an object row.
    EXPECT_EQ(ClassifyScannerLine(line).kind, ScannerLine::Ignored) << line;
    const std::optional<kx::FileStamp> read = ParseIdentityLine(line);
    ASSERT_TRUE(read.has_value()) << line;
    EXPECT_TRUE(*read == written) << line;
  }
}

TEST(IdentityLine, OtherLinesAreNone) {
  const std::string good = IdentityLine(kx::FileStamp{});
  // These must all be refused: an object line, the prefix alone, a good line with a trailing
  // blank, a good line with its last character changed, a field with a letter before its digits, a
  // fraction of 1000000000, and a leading blank.
  for (const std::string& line :
       {std::string("/a/b - Ok"), std::string("Scanned file:"), good + " ", good.substr(0, good.size() - 1) + "x",
        std::string("Scanned file: 1 2 x3.0 4 5.0"), std::string("Scanned file: 1 2 b3.1000000000 4 5.0"),
        std::string(" ") + good})
    EXPECT_FALSE(ParseIdentityLine(line).has_value()) << line;
}
