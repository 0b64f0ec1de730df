// The whole parser, result store included, on arbitrary scanner output cut into
// chunks of random sizes. No display: the widgets stay absent, as before start-up.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Parser.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parser echoes every line on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  ResultStore = ResultStoreNew();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Cureing = (data[0] & 1) != 0;
  const std::size_t chunk = 1 + data[1] % 200;
  for (std::size_t at = 2; at < size; at += chunk) {
    const std::size_t piece = chunk < size - at ? chunk : size - at;
    ParserWrite(reinterpret_cast<const char*>(data + at), static_cast<int>(piece));
  }
  // The end of a line still pending is the start of the next input's first line, as
  // across two runs; the store only grows, as the result view does.
  return 0;
}
