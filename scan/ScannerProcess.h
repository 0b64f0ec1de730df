// Starting the scanner program and ending it: a child process in a process group of
// its own, its standard output and standard error on pipes, and what the child does
// before it becomes the scanner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The scanner's argument vector: "korvex", the kind switch, "-@+LIST", "-ini=FILE".
std::vector<std::string> ScannerArguments(const std::string& target_list_file, const std::string& settings_file,
                                          const std::string& kind_switch);
// The command line as it is logged: the program, then a blank before each argument.
std::string ScannerCommandLine(const std::string& target_list_file, const std::string& settings_file,
                               const std::string& kind_switch);

struct ScannerProcess {
  // The scanner; it leads a process group of its own with the same id, so that
  // whatever it starts can be stopped with it.
  pid_t pid = 0;
  int output_fd = -1;  // the read end of its standard output, non-blocking
  int error_fd = -1;   // the read end of its standard error, non-blocking
  // Readable once the scanner has ended (a process descriptor); -1 where the system
  // offers none, and then ScannerEnded must be asked.
  int end_fd = -1;
  int error = 0;  // when pid is 0: why the scanner could not be started
};

// Writes the settings file from the main store and forks a child that runs the
// scanner with these files, with every signal at its default disposition and none
// blocked (the window ignores SIGPIPE, and a child that inherited that would write
// on into a pipe nobody reads). When the scanner cannot be run, the reason goes to
// its standard error and the child ends with status 127.
ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch);

// Whether the scanner has ended. It is not reaped: until ReapScanner, its id stays
// taken, so its process group can still be signalled without hitting another.
bool ScannerEnded(const ScannerProcess& process);
// Waits at most `timeout` for the scanner to end; true when it has.
bool WaitForScannerEnd(const ScannerProcess& process, std::chrono::milliseconds timeout);
// Sends a signal to every process left in the scanner's group.
void SignalScannerGroup(const ScannerProcess& process, int signal_number);
// Reaps the ended scanner and closes its descriptors; returns its wait status.
int ReapScanner(ScannerProcess& process);
