// Starting the scanner program: a child process whose standard output is the write
// end of a pipe, and what the child does before it becomes the scanner.
#pragma once

#include <sys/types.h>

#include <string>

// In the child: writes the settings file from the main store and runs the scanner.
void StartKorvexScanner(std::string target_list_file, std::string settings_file, std::string kind_switch);

struct ScannerProcess {
  pid_t pid = 0;
  int output_fd = -1;  // the read end of the scanner's standard output, non-blocking
};

// Forks a child that runs StartKorvexScanner with these files. The pid is 0 and the
// descriptor -1 when the pipe or the child cannot be made.
ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch);
