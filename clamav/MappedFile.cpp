#include "MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kx::engine {

namespace {

// The mappings in use, where the handler of SIGBUS can look them up: it may take
// no lock, so they are slots of atomics. There are never more than one per
// scanning thread.
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> truncated{false};
};
constexpr int kSlots = 64;
Slot slots[kSlots];
// Held while a mapping's pages are released and while a mapping goes away, so that
// pages are never released in what is no longer the mapping.
std::mutex trim_mutex;
std::uintptr_t page_size = 4096;
std::once_flag handler_installed;

void OnBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start == 0 || address < start || address - start >= slot.length.load(std::memory_order_acquire)) continue;
    // A page past the end of a file that shrank: zeros take the place of it and
    // of all that follows (lost as well, and one mapping rather than one for each
    // page), and the access that faulted reads them when the handler returns.
    const std::uintptr_t page = address & ~(page_size - 1);
    const std::size_t rest = start + slot.length.load(std::memory_order_acquire) - page;
    if (mmap(reinterpret_cast<void*>(page), rest, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED) {
      slot.truncated.store(true, std::memory_order_release);
      return;
    }
  }
  // Not one of ours: the fault comes again on return, and ends the process as it
  // would have without this handler.
  signal(SIGBUS, SIG_DFL);
}

void InstallHandler() {
  page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

MappedFile::MappedFile(int fd, std::size_t length) {
  std::call_once(handler_installed, InstallHandler);
  if (length == 0) return;
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    bool expected = false;
    if (slots[i].used.compare_exchange_strong(expected, true)) slot_ = i;
  }
  if (slot_ < 0) return;
  void* start = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (start == MAP_FAILED) {
    slots[slot_].used.store(false);
    slot_ = -1;
    return;
  }
  // The engine reads it from start to end, mostly.
  madvise(start, length, MADV_SEQUENTIAL);
  Slot& slot = slots[slot_];
  slot.truncated.store(false);
  slot.length.store(length, std::memory_order_release);
  slot.start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
  start_ = start;
  length_ = length;
}

MappedFile::~MappedFile() {
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  {
    std::lock_guard<std::mutex> lock(trim_mutex);
    slot.start.store(0, std::memory_order_release);
  }
  if (start_ != nullptr) munmap(start_, length_);
  slot.length.store(0);
  slot.used.store(false, std::memory_order_release);
}

void MappingTrimmer::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kPeriod, [this] { return stop_; })) {
      std::lock_guard<std::mutex> trim(trim_mutex);
      for (Slot& slot : slots) {
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        // A shared mapping of a file: released pages are read again from the file.
        if (start != 0) madvise(reinterpret_cast<void*>(start), slot.length.load(), MADV_DONTNEED);
      }
    }
  });
}

void MappingTrimmer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool MappedFile::Truncated() const { return slot_ >= 0 && slots[slot_].truncated.load(std::memory_order_acquire); }

}  // namespace kx::engine
