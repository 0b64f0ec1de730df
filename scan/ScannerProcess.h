// Starting the scanner program and ending it: a child process in a process group of
// its own, its standard output and standard error on pipes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"

// The scanner's argument vector: "korvex", the kind switch, "-@+LIST", "-ini=FILE".
std::vector<std::string> ScannerArguments(const std::string& target_list_file, const std::string& settings_file,
                                          const std::string& kind_switch);
// The command line as it is logged: the program, then a blank before each argument.
std::string ScannerCommandLine(const std::string& target_list_file, const std::string& settings_file,
                               const std::string& kind_switch);

// The scanner: it leads a process group of its own with the same id, so that whatever
// it starts can be stopped with it. When pid is 0, `error` says why it could not be
// started.
using ScannerProcess = kx::ChildProcess;

// Writes the settings file from the main store and starts the scanner with these
// files as a child process (see ChildProcess.h), its standard output and standard
// error on pipes. When the scanner cannot be run, the reason goes to its standard
// error and the child ends with status 127.
// `run_id` is the history's id of the run (0: none), for what it puts into the
// quarantine.
ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch, std::int64_t run_id = 0);

// Whether the scanner has ended. It is not reaped: until ReapScanner, its id stays
// taken, so its process group can still be signalled without hitting another.
bool ScannerEnded(const ScannerProcess& process);
// Waits at most `timeout` for the scanner to end; true when it has.
bool WaitForScannerEnd(const ScannerProcess& process, std::chrono::milliseconds timeout);
// Sends a signal to every process left in the scanner's group.
void SignalScannerGroup(const ScannerProcess& process, int signal_number);
// Reaps the ended scanner and closes its descriptors; returns its wait status.
int ReapScanner(ScannerProcess& process);
