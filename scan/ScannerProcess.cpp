#include "ScannerProcess.h"

#include "ChildProcess.h"
#include "ConfHolder.h"
#include "SystemPaths.h"

std::vector<std::string> ScannerArguments(const std::string& target_list_file, const std::string& settings_file,
                                          const std::string& kind_switch) {
  return {"korvex", kind_switch, "-@+" + target_list_file, "-ini=" + settings_file};
}

std::string ScannerCommandLine(const std::string& target_list_file, const std::string& settings_file,
                               const std::string& kind_switch) {
  std::string line = kx::ScannerProgram;
  for (const std::string& argument : ScannerArguments(target_list_file, settings_file, kind_switch))
    line += ' ' + argument;
  return line;
}

ScannerProcess SpawnScanner(const std::string& target_list_file, const std::string& settings_file,
                            const std::string& kind_switch, std::int64_t run_id) {
  // The settings file is written here, not in the child, which may not allocate.
  // The run's id goes to this run's file only: what the scanner moves into the
  // quarantine is recorded as this run's.
  ConfHolder settings = getMainConf();
  settings.SetInt("QuarantineRun", static_cast<std::int32_t>(run_id));
  settings.CreateIniFile(settings_file, ConfHolder::AllParts);
  kx::ChildCommand command;
  command.program = kx::ScannerProgram;
  command.arguments = ScannerArguments(target_list_file, settings_file, kind_switch);
  command.capture_error = true;
  // A scanner that cannot be run ends with status 127 and says why on its standard
  // error, where the run reads it like any other output of the scanner.
  command.cannot_run_message = std::string("KorvexGUI_Unix: cannot run ") + kx::ScannerProgram + ": ";
  ScannerProcess process = kx::SpawnChild(command);
  if (process.pid > 0) process.error = 0;
  return process;
}

bool ScannerEnded(const ScannerProcess& process) { return kx::ChildEnded(process); }

bool WaitForScannerEnd(const ScannerProcess& process, std::chrono::milliseconds timeout) {
  return kx::WaitForChildEnd(process, timeout);
}

void SignalScannerGroup(const ScannerProcess& process, int signal_number) {
  kx::SignalChildGroup(process, signal_number);
}

int ReapScanner(ScannerProcess& process) { return kx::ReapChild(process); }
