// The updater the front-end's Update starts: no arguments; the settings come from
// the user's settings file, the steps go to standard output one line each.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clamav.h>

#include <cstdio>
#include <cstring>

#include "ConfHolder.h"
#include "FileIO.h"
#include "FileNames.h"
#include "KxFileStruct.h"
#include "Updater.h"

namespace {

int output_fd = STDOUT_FILENO;

// Stops at once: what the library has not renamed into place yet is a temporary
// file, which the next run removes; the bases in use are whole files either way.
void OnStopSignal(int) {
  static const char line[] = "Update failed: stopped\n";
  if (write(output_fd, line, sizeof line - 1) < 0) {
    // Nothing left to tell anyone.
  }
  _exit(kx::updater::kExitStopped);
}

std::FILE* OpenLog(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* log = fdopen(fd, "a");
  if (log == nullptr) close(fd);
  return log;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: updater (no arguments: the settings come from ~/.korvex/korvex.ini)\n");
    return 2;
  }
  // The step lines get standard output to themselves: whatever the libraries print
  // goes to standard error instead.
  const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0) {
    output_fd = saved;
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &stop, nullptr);

  ConfHolder& conf = getMainConf();
  const kx::updater::StepOutput no_log(output_fd, nullptr);
  const std::string settings_file = conf.GetValueS("GUI_MyIniFileName");
  struct stat info {};
  if (conf.IsForeignTreeEntry(settings_file)) {
    no_log.Line(ConfHolder::ForeignTreeEntryMessage(settings_file));
  } else if (stat(settings_file.c_str(), &info) == 0 && !conf.ReadIniFile(settings_file)) {
    no_log.Line("The settings file " + settings_file + " cannot be read; the default settings are used");
  }
  // The user's tree and its links to the installed bases and update list, as the
  // front-end's first start makes them.
  KxFileStruct::MakeMyDirStruct();

  if (cl_init(CL_INIT_DEFAULT) != CL_SUCCESS) {
    no_log.Line("Update failed: libclamav cannot start");
    return kx::updater::kExitFailed;
  }
  std::FILE* log = OpenLog(conf.GetValueS("UD_LogFileName"));
  const kx::updater::StepOutput out(output_fd, log);
  const int status = kx::updater::RunUpdate(conf, out);
  if (log != nullptr) std::fclose(log);
  return status;
}
