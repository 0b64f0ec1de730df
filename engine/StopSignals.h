// The signals that stop a scan (SIGUSR1, SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Pipeline.h"

namespace kx::engine {

// The signals that stop a run are taken by a thread of their own, which can wake
// the others; the scanning threads never see them. Made before any other thread,
// so that every thread inherits the blocked signals.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The pipeline that a stop reaches from now on (null for none); a stop that came
  // before reaches it at once.
  void Attach(Pipeline* pipeline);
  bool requested() const { return requested_; }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  Pipeline* pipeline_ = nullptr;
};

}  // namespace kx::engine
