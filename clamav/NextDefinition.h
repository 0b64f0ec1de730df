// The next definition of a function after this program's own: the engine's, or the
// C library's. The scanner defines some of the engine's functions itself and calls
// the engine's from there.
#pragma once

#include <dlfcn.h>

namespace kx::engine {

// By its symbol version when one is given and the library has it, else by its name.
template <typename Function>
Function NextDefinition(const char* name, const char* version) {
  void* found = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : nullptr;
  if (found == nullptr) found = dlsym(RTLD_NEXT, name);
  return reinterpret_cast<Function>(found);
}

}  // namespace kx::engine
