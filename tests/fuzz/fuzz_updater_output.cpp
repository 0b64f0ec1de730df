// The updater's output as the window reads it, on arbitrary bytes: every shown line
// is one line of valid UTF-8 without control characters, the last line is the last
// one shown, and the values taken are well-formed and reach a settings store whole.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ConfHolder.h"
#include "UpdaterOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  UpdaterOutput output;
  std::string last_shown;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string shown = output.Take(text.substr(start, end - start));
    if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) std::abort();
    for (unsigned char c : shown)
      if (c < 0x20 || c == 0x7f) std::abort();
    // At most four shown bytes ("\xHH") for each byte kept.
    if (shown.size() > 4 * UpdaterOutput::kMaxLine) std::abort();
    if (!shown.empty()) last_shown = shown;
    start = end + 1;
  }
  if (output.LastLine() != last_shown) std::abort();

  const UpdateValues& values = output.Values();
  if (values.total_virus_records && *values.total_virus_records < 0) std::abort();
  if (values.last_update && values.last_update->size() != 19) std::abort();
  if (values.engine_version && values.engine_version->empty()) std::abort();
  ConfHolder store;
  ApplyUpdateValues(store, values);
  if (values.engine_version && store.GetValueS("EngineVersion") != *values.engine_version) std::abort();
  if (values.total_virus_records && store.GetInt("TotalVirusRecord") != *values.total_virus_records) std::abort();
  if (values.last_update && store.GetValueS("LastUpdate") != *values.last_update) std::abort();
  return 0;
}
