// The echo written by a thread of its own: nothing the caller does waits on the
// descriptor, and what cannot be written is counted where it went missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "EchoWriter.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

std::string Line(long n) { return "/win/line" + std::to_string(n) + " : Ok\n"; }

}  // namespace

TEST(EchoWriter, AReaderThatComesLateGetsEveryLineOrACountOfThoseDropped) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe is full already: nobody reads it for now.
  const std::string filler = "filler\n";
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  while (write(fds[1], filler.data(), filler.size()) == static_cast<ssize_t>(filler.size())) {
  }
  fcntl(fds[1], F_SETFL, 0);
  // Never destroyed, as its thread may be blocked writing.
  EchoWriter* echo = new EchoWriter(fds[1], 4096);
  const long lines = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < lines;) {
    std::string chunk;
    for (int i = 0; i < 1 + n % 13 && n < lines; ++i) chunk += Line(n++);
    echo->Write(chunk);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(echo->Flush(50ms));  // the pipe is full
  EXPECT_GT(echo->DroppedLines(), 0u);

  std::string collected;
  std::thread reader([&] {
    char block[65536];
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;) collected.append(block, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(echo->Flush(10s));
  close(fds[1]);
  reader.join();
  close(fds[0]);

  long next = 0;
  std::uint64_t noted = 0;
  for (const std::string& line : kxtest::SplitLines(collected)) {
    if (line + "\n" == filler) continue;
    if (line.rfind("KorvexGUI_Unix: ", 0) == 0) {
      EXPECT_NE(line.find(" lines of output were dropped here: nothing was reading them"), std::string::npos) << line;
      const long dropped = std::stol(line.substr(16));
      noted += static_cast<std::uint64_t>(dropped);
      next += dropped;
      continue;
    }
    // In order, with the gaps that the notes account for.
    ASSERT_EQ(line + "\n", Line(next));
    ++next;
  }
  EXPECT_EQ(next, lines);
  EXPECT_EQ(noted, echo->DroppedLines());
}

TEST(EchoWriter, ALineLongerThanTheBacklogIsWrittenWhole) {
  const std::string path = kxtest::MakeTempDir("echo") + "/out";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EchoWriter* echo = new EchoWriter(fd, 1000);
  const std::string line = std::string(3 << 20, 'X') + "\n";
  echo->Write(line);
  ASSERT_TRUE(echo->Flush(10s));
  echo->Write("after\n");
  ASSERT_TRUE(echo->Flush(10s));
  EXPECT_EQ(kxtest::ReadFile(path), line + "after\n");
  EXPECT_EQ(echo->DroppedLines(), 0u);
}
