// The signals that stop a scan (SIGUSR1, SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Pipeline.h"

namespace kx::engine {

// The signals that stop a run are taken by a thread of their own, which can wake
// the others; the scanning threads never see them. Made before any other thread,
// so that every thread inherits the blocked signals.
//
// A stop must end the process promptly even when the run cannot notice it (the
// engine loading its bases, a walk stuck in a file system call): when the run has
// not ended a while after the first stop signal, this thread runs the overdue
// action, which ends the process itself.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The pipeline that a stop reaches from now on (null for none); a stop that came
  // before reaches it at once.
  void Attach(Pipeline* pipeline);
  // What to do when the run has not ended `grace` after the first stop signal.
  void SetOverdueAction(std::function<void()> action, std::chrono::milliseconds grace);
  bool requested() const { return requested_; }

 private:
  void Loop();

  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  Pipeline* pipeline_ = nullptr;
  std::function<void()> overdue_;
  std::chrono::milliseconds grace_{0};
};

}  // namespace kx::engine
