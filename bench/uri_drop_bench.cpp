// How long reading a drop of many files takes: the URI list a file manager hands
// over for 100,000 (and 50,000) distinct files, plus each one a second time, read
// into the paths to add. Prints milliseconds per list; the window keeps to 100 ms
// per step. Needs no display and writes nothing.
#include <chrono>
#include <cstdio>
#include <string>

#include "UriList.h"

int main() {
  for (const int files : {50000, 100000}) {
    std::string text;
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < files; ++i)
        text += "file:///home/user/Documents/folder%20" + std::to_string(i % 97) + "/file%20" + std::to_string(i) +
                ".txt\r\n";
    const auto start = std::chrono::steady_clock::now();
    const DroppedUris dropped = ReadUriList(text, "host");
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("uri drop: %d files (each twice): %zu paths read in %.1f ms\n", files, dropped.paths.size(), elapsed);
  }
  return 0;
}
