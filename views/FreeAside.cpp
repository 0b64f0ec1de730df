#include "FreeAside.h"

#include <system_error>
#include <thread>

void FreeAside(std::function<void()> release) {
  try {
    std::thread(release).detach();
  } catch (const std::system_error&) {
    // No thread to be had: freed here, slower but freed.
    release();
  }
}
