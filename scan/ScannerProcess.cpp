#include "ScannerProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "ConfHolder.h"
#include "SystemPaths.h"

void StartKorvexScanner(std::string target_list_file, std::string settings_file, std::string kind) {
  getMainConf().CreateIniFile(settings_file, ConfHolder::AllParts);
  const std::string list_argument = "-@+" + target_list_file;
  const std::string settings_argument = "-ini=" + settings_file;
  char* const arguments[] = {const_cast<char*>("korvex"), kind.data(), const_cast<char*>(list_argument.c_str()),
                             const_cast<char*>(settings_argument.c_str()), nullptr};
  std::cerr << kx::ScannerProgram;
  for (int i = 0; arguments[i] != nullptr; ++i) std::cerr << ' ' << arguments[i];
  std::cerr << std::endl;
  execv(kx::ScannerProgram, arguments);
  _exit(127);
}

ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch) {
  ScannerProcess process;
  // Close-on-exec: the scanner inherits only its standard output, and the parent
  // keeps no copy of the write end, so the pipe ends when the scanner does.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return process;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return process;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    StartKorvexScanner(target_list_file, settings_file, kind_switch);
    _exit(127);  // the scanner could not be started
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  process.pid = pid;
  process.output_fd = fds[0];
  return process;
}
