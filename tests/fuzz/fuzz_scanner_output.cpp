// The line classifier and the line assembly on arbitrary scanner output: no crash,
// no hang, and every classified object line keeps the classifier's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ScannerOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the chunk size, as a pipe would cut the stream.
  const std::size_t chunk = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  LineAssembler assembler;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < length; at += chunk) {
    assembler.Write(text + at, chunk < length - at ? chunk : length - at, [&](std::string_view line) {
      ++lines;
      const ScannerLine classified = ClassifyScannerLine(line);
      if (classified.kind == ScannerLine::Object) {
        // The object text and the status text are both parts of the line.
        if (classified.object.size() + classified.status.size() > line.size()) std::abort();
        if (classified.depth < 0 || static_cast<std::size_t>(classified.depth) > classified.object.size()) std::abort();
        (void)NeedsStatusUpdate(classified.type);
        (void)NeedsResultRow(classified.type);
        (void)TranslateParseCodeToText(classified.type);
      }
    });
  }
  if (assembler.Pending().size() > LineAssembler::kMaxLine) std::abort();
  return 0;
}
