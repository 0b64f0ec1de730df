// Frees large structures off the main thread: a hundred thousand rows take long
// enough to free that the window would stall. Plain C++.
#pragma once

#include <functional>

// Runs `release` on a thread of its own (or here, when no thread can be made). It
// must touch nothing that the caller still uses.
void FreeAside(std::function<void()> release);
