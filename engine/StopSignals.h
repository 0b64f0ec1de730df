// The signals that stop a scan (SIGUSR1, SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Pipeline.h"

namespace kx::engine {

// The signals that stop a run are taken in two ways, one after the other.
//
// While the engine loads its bases the process has one thread only: as soon as a
// process has a second thread, the C library takes a lock for every character it
// reads through a FILE, and the engine counts the signatures of its bases reading
// them one character at a time (with a million signatures that lock alone doubled
// the time of the whole start-up). A handler then only records a stop, and a guard
// process, forked once the end of the run is ready (GuardStartUp), ends a stopped run
// that cannot notice the stop itself: the engine loading its bases.
//
// From EndStartUp on, a thread of their own takes the signals and can wake the
// others; the scanning threads, started later, never see them. When the run has not
// ended a while after the first stop signal, that thread runs the overdue action,
// which ends the process itself (a walk stuck in a file system call).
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
  bool requested() const;

  // Forks the guard of the start-up. When a stop comes and the start-up has not
  // ended `grace` later, the guard runs `end_run` (which writes the end of the run
  // from its copy of the run's state) and then the process ends with `status`.
  // Without a guard (fork failed) a stop is noticed when the start-up ends.
  void GuardStartUp(std::function<void()> end_run, int status);
  // Ends the start-up: the guard goes and the signal thread takes over. Does not
  // return when the guard has ended the run already.
  void EndStartUp();

 private:
  void Loop();
  void StopGuard();

  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  Pipeline* pipeline_ = nullptr;
  std::function<void()> overdue_;
  std::chrono::milliseconds grace_{0};
  pid_t guard_ = -1;
};

}  // namespace kx::engine
