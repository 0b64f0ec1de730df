// Running the updater program: a child in a process group of its own whose standard
// output is read line by line until the updater itself ends. RunUpdater blocks, so it
// runs on a worker thread; any other thread may ask the updater to end meanwhile.
// Plain C++ and GLib.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "ChildProcess.h"

struct UpdaterExit {
  enum Kind {
    Exited,     // `code` holds its exit status
    Signalled,  // a signal ended it (or a stop came before it was started); `code` holds the signal
    NotFound,   // there is no program to run
    CannotRun,  // it is there but could not be run; `reason` says why
  };
  Kind kind = Exited;
  int code = 0;
  std::string reason;

  bool Succeeded() const { return kind == Exited && code == 0; }
};

// What the thread that runs the updater shares with the threads that may end it.
class UpdaterControl {
 public:
  // Sends `signal_number` to the updater's process group while the updater is there.
  // Before it has been started the request is kept: it is then not started at all,
  // or, when the start was already under way, signalled the moment it exists. Once
  // it has been reaped nothing is sent, as its id may name another process by then.
  void Signal(int signal_number);
  // Whether anyone asked the updater to end.
  bool EndRequested() const;
  // Waits at most `timeout` until the updater has been reaped (or was never
  // started); true when it has.
  bool WaitReaped(std::chrono::milliseconds timeout);
  // The updater's id, which is its group's id, from its start until it is reaped;
  // 0 otherwise.
  pid_t Pid() const;

  // RunUpdater's side.
  // The first signal asked for, 0 when none was.
  int RequestedSignal() const;
  // The updater now runs as `child`, which stays RunUpdater's until it has been
  // reaped; a signal asked for meanwhile is sent now.
  void Started(kx::ChildProcess* child);
  // The updater has ended: whatever is left of its group is killed, and the updater
  // is reaped and its descriptors closed. Returns its wait status.
  int KillGroupAndReap();
  // RunUpdater ends without a process to reap.
  void NothingToReap();

 private:
  mutable std::mutex mutex_;
  std::condition_variable reaped_changed_;
  kx::ChildProcess* child_ = nullptr;  // while it may be signalled
  pid_t pid_ = 0;
  int requested_signal_ = 0;
  bool reaped_ = false;
};

// Runs `program` without arguments as a child process (see ChildProcess.h), with this
// process's environment, working directory and standard error, and its standard
// output on a pipe.
// Calls on_line for each line of its standard output (without the newline; a last
// line without one too) on the calling thread, and returns once the updater has
// ended and been reaped. The updater's own end ends the wait: whatever it started
// is then killed with its group, and output that such a process still holds open is
// not waited for.
UpdaterExit RunUpdater(const std::string& program, UpdaterControl& control,
                       const std::function<void(std::string_view line)>& on_line);
