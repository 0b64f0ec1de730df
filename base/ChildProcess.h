// Running another program as a child process: in a process group of its own, with
// every signal at its default disposition and none blocked, standard input from
// /dev/null, standard output (and, when asked, standard error) on pipes, no other
// descriptor of ours, and killed should the thread that started it die first.
// Display-free; the scanner runs and the updater window both start their programs
// through it.
//
// The child is not reaped when it ends: it stays a zombie until ReapChild, so its id,
// which is its group's id, cannot name another process while the group is signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx {

struct ChildCommand {
  std::string program;                 // run as it is: a path, not searched for
  std::vector<std::string> arguments;  // the argument vector, the program's own name first
  bool capture_error = false;          // standard error on a pipe too; otherwise this process's own
  // When not empty and the program cannot be run: the child writes this, the system's
  // reason and a newline to its standard error before it ends with status 127.
  std::string cannot_run_message;
};

struct ChildProcess {
  // The child, leader of its own process group; 0 when it could not be started.
  pid_t pid = 0;
  int output_fd = -1;  // the read end of its standard output, non-blocking
  int error_fd = -1;   // the read end of its standard error, non-blocking, when captured
  // Readable once the child has ended (a process descriptor); -1 where the system
  // offers none, and then ChildEnded must be asked.
  int end_fd = -1;
  // When pid is 0: why no child could be made (errno). When pid is set: the errno of
  // the failed exec when the program could not be run (the child then ends with status
  // 127 at once and must still be reaped), 0 once the program runs.
  int error = 0;

  bool Runs() const { return pid > 0 && error == 0; }
};

// Starts the child. Everything it needs is made here, before the fork: a child of a
// process with other threads may neither allocate nor take a lock (another thread may
// have held one at the fork, which the child would then wait for forever). Returns
// once the program runs or its exec has failed.
ChildProcess SpawnChild(const ChildCommand& command);

// Whether the child has ended (without reaping it).
bool ChildEnded(const ChildProcess& process);
// Waits at most `timeout` for the child to end; true when it has.
bool WaitForChildEnd(const ChildProcess& process, std::chrono::milliseconds timeout);
// Sends a signal to every process left in the child's group. Only while the child has
// not been reaped.
void SignalChildGroup(const ChildProcess& process, int signal_number);
// Waits for the child to end, reaps it and closes its descriptors; returns its wait
// status (0 when there was no child).
int ReapChild(ChildProcess& process);

}  // namespace kx
