#include "UpdaterProcess.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "ScannerOutput.h"

namespace {

// What is read of the output once the updater has ended: enough for anything it
// wrote itself, and bounded should a process it left behind keep writing.
constexpr std::size_t kMaxOutputAfterEnd = 1024 * 1024;
// How often the end is looked for where the system gives no process descriptor.
constexpr int kEndPollMilliseconds = 50;

UpdaterExit FromWaitStatus(int status) {
  UpdaterExit exit;
  if (WIFSIGNALED(status)) {
    exit.kind = UpdaterExit::Signalled;
    exit.code = WTERMSIG(status);
  } else {
    exit.kind = UpdaterExit::Exited;
    exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return exit;
}

}  // namespace

void UpdaterControl::Signal(int signal_number) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requested_signal_ == 0) requested_signal_ = signal_number;
  if (child_ != nullptr && !reaped_) kx::SignalChildGroup(*child_, signal_number);
}

bool UpdaterControl::EndRequested() const { return RequestedSignal() != 0; }

int UpdaterControl::RequestedSignal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_signal_;
}

bool UpdaterControl::WaitReaped(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return reaped_changed_.wait_for(lock, timeout, [this] { return reaped_; });
}

pid_t UpdaterControl::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reaped_ ? 0 : pid_;
}

void UpdaterControl::Started(kx::ChildProcess* child) {
  std::lock_guard<std::mutex> lock(mutex_);
  child_ = child;
  pid_ = child->pid;
  if (requested_signal_ != 0) kx::SignalChildGroup(*child_, requested_signal_);
}

int UpdaterControl::KillGroupAndReap() {
  std::lock_guard<std::mutex> lock(mutex_);
  int status = 0;
  if (child_ != nullptr && !reaped_) {
    // The updater is a zombie: its group's id cannot have been taken by another.
    kx::SignalChildGroup(*child_, SIGKILL);
    status = kx::ReapChild(*child_);
  }
  child_ = nullptr;
  reaped_ = true;
  reaped_changed_.notify_all();
  return status;
}

void UpdaterControl::NothingToReap() {
  std::lock_guard<std::mutex> lock(mutex_);
  reaped_ = true;
  reaped_changed_.notify_all();
}

UpdaterExit RunUpdater(const std::string& program, UpdaterControl& control,
                       const std::function<void(std::string_view line)>& on_line) {
  if (const int requested = control.RequestedSignal()) {
    // Stopped before it was started: it is not started at all, as if that signal
    // had ended it at once.
    control.NothingToReap();
    UpdaterExit exit;
    exit.kind = UpdaterExit::Signalled;
    exit.code = requested;
    return exit;
  }
  kx::ChildCommand command;
  command.program = program;
  kx::ChildProcess child = kx::SpawnChild(command);
  if (!child.Runs()) {
    const int reason = child.error;
    kx::ReapChild(child);
    control.NothingToReap();
    UpdaterExit exit;
    exit.kind = reason == ENOENT || reason == ENOTDIR ? UpdaterExit::NotFound : UpdaterExit::CannotRun;
    // The wording GLib's own start of a program gave, in its translation.
    gchar* text = g_strdup_printf(g_dgettext("glib20", "Failed to execute child process “%s” (%s)"),
                                  program.c_str(), g_strerror(reason));
    exit.reason = text;
    g_free(text);
    return exit;
  }
  const int output_fd = child.output_fd;
  const int end_fd = child.end_fd;
  control.Started(&child);

  LineAssembler lines;
  char block[16384];
  // Reads what is there; false once the output has ended (or failed).
  auto read_output = [&](std::size_t* total) {
    for (;;) {
      const ssize_t got = read(output_fd, block, sizeof block);
      if (got > 0) {
        lines.Write(block, static_cast<std::size_t>(got), on_line);
        if (total != nullptr && (*total += static_cast<std::size_t>(got)) >= kMaxOutputAfterEnd) return false;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  };

  bool output_open = true;
  while (!kx::ChildEnded(child)) {
    pollfd watched[2];
    nfds_t count = 0;
    if (output_open) watched[count++] = {output_fd, POLLIN, 0};
    if (end_fd >= 0) watched[count++] = {end_fd, POLLIN, 0};
    if (poll(watched, count, end_fd >= 0 ? -1 : kEndPollMilliseconds) < 0) {
      // Only an interruption is to be expected; anything else must not end the
      // update while the updater still runs.
      if (errno != EINTR) g_usleep(kEndPollMilliseconds * 1000);
      continue;
    }
    if (output_open && watched[0].revents != 0) output_open = read_output(nullptr);
  }
  // What the updater wrote before it ended is in the pipe now.
  if (output_open) {
    std::size_t total = 0;
    read_output(&total);
  }
  if (!lines.Pending().empty()) {
    const std::string last = lines.Pending();
    lines.Reset();
    on_line(last);
  }
  // Closes the descriptors as well.
  return FromWaitStatus(control.KillGroupAndReap());
}
