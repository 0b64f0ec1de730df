// The settings reader on arbitrary bytes: it must neither crash nor hang, and what
// it leaves in the store must still write out.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "ConfHolder.h"

namespace {

// The reader reports bad quoting on standard error; a fuzzer run would drown in it.
std::ostringstream discarded;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cerr.rdbuf(discarded.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ConfHolder defaults;
  ConfHolder store(defaults);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  store.ParseSettingsStream(in);

  std::ostringstream out;
  for (ConfHolder::VarParam section : {ConfHolder::VersionSection, ConfHolder::GuiSection,
                                       ConfHolder::ScannerSection, ConfHolder::UpdaterSection})
    store.WriteSettings(out, section);
  // A store read from anything still reads back from its own text.
  ConfHolder reread(defaults);
  std::istringstream again("[GUI]\n" + out.str());
  reread.ParseSettingsStream(again);
  discarded.str(std::string());
  return 0;
}
