#include "Supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "WorkFiles.h"

namespace kx::engine {

namespace {

// The messages: a kind, the payload's length (4 bytes) and the payload.
constexpr char kLogLine = 'L';
constexpr char kRemove = 'R';
// A removal request's payload: device, inode, size, mode and the time of the last
// change (seconds, nanoseconds), 8 bytes each; the threat's length (4 bytes) and
// the threat; then the path.
constexpr std::size_t kIdentityBytes = 6 * 8;
// Larger requests are not ours: the parent ends the link.
constexpr std::uint32_t kMaxPayload = 1u << 20;

constexpr int kStopSignals[] = {SIGUSR1, SIGINT, SIGTERM, SIGHUP};

std::atomic<pid_t> relay_to{-1};

void RelayStop(int signal) {
  const int saved_errno = errno;
  const pid_t child = relay_to.load();
  if (child > 0) kill(child, signal);
  errno = saved_errno;
}

bool WriteFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadFully(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void PutNumber(std::string* out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t GetNumber(const char* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

// The parent's answer to a removal request: '1' deleted, 'Q' quarantined, '0' not
// done (1 byte), the error (4 bytes), the length of the removed file's name
// (4 bytes) and that name.
std::string Answer(bool done, bool quarantined, int error, const std::string& removed) {
  std::string answer(1, !done ? '0' : quarantined ? 'Q' : '1');
  PutNumber(&answer, static_cast<std::uint32_t>(error), 4);
  PutNumber(&answer, removed.size(), 4);
  answer += removed;
  return answer;
}

}  // namespace

ParentLink::~ParentLink() {
  close(requests_);
  close(replies_);
}

bool ParentLink::Send(char kind, std::string_view payload) {
  std::string message(1, kind);
  PutNumber(&message, payload.size(), 4);
  message.append(payload.data(), payload.size());
  return WriteFully(requests_, message.data(), message.size());
}

void ParentLink::Log(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lines that come together can be many: an archive's members, or all the objects
  // that waited behind a slow one while standard output was not read. They go in
  // messages the parent takes, each ending at a line's end where one fits.
  while (!lines.empty()) {
    std::size_t size = lines.size();
    if (size > kMaxPayload) {
      const std::size_t end = lines.rfind('\n', kMaxPayload - 1);
      size = end == std::string_view::npos ? kMaxPayload : end;
    }
    if (!Send(kLogLine, lines.substr(0, size))) return;
    lines.remove_prefix(size);
    if (!lines.empty() && lines.front() == '\n') lines.remove_prefix(1);
  }
}

Disposed ParentLink::Remove(const std::string& path, const struct stat& scanned, const std::string& threat) {
  Disposed disposed;
  std::string payload;
  PutNumber(&payload, scanned.st_dev, 8);
  PutNumber(&payload, scanned.st_ino, 8);
  PutNumber(&payload, static_cast<std::uint64_t>(scanned.st_size), 8);
  PutNumber(&payload, scanned.st_mode, 8);
  PutNumber(&payload, static_cast<std::uint64_t>(scanned.st_mtim.tv_sec), 8);
  PutNumber(&payload, static_cast<std::uint64_t>(scanned.st_mtim.tv_nsec), 8);
  PutNumber(&payload, threat.size(), 4);
  payload += threat;
  payload += path;
  std::lock_guard<std::mutex> lock(mutex_);
  char head[9];
  if (!Send(kRemove, payload) || !ReadFully(replies_, head, sizeof head)) {
    disposed.error = EPIPE;
    return disposed;
  }
  std::string name(GetNumber(head + 5, 4), '\0');
  if (!ReadFully(replies_, name.data(), name.size())) {
    disposed.error = EPIPE;
    return disposed;
  }
  disposed.error = static_cast<int>(GetNumber(head + 1, 4));
  disposed.done = head[0] == '1' || head[0] == 'Q';
  disposed.quarantined = head[0] == 'Q';
  if (disposed.done) disposed.path = name;
  return disposed;
}

ConfinedFork ForkConfinedRun() {
  ConfinedFork result;
  int requests[2], replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  if (pipe2(replies, O_CLOEXEC) != 0) {
    result.error = errno;
    close(requests[0]);
    close(requests[1]);
    return result;
  }
  // A stop that comes during the fork waits, and then reaches the child either way:
  // the child's own handlers take it, the parent's pass it on.
  sigset_t stops, old;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &old);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    result.error = errno;
    for (int fd : {requests[0], requests[1], replies[0], replies[1]}) close(fd);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
  }
  if (child == 0) {
    // Without its parent the child could remove nothing and log nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(2);
    close(requests[0]);
    close(replies[1]);
    result.child = 0;
    result.link = std::make_unique<ParentLink>(requests[1], replies[0]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
  }
  close(requests[1]);
  close(replies[0]);
  result.child = child;
  result.requests = requests[0];
  result.replies = replies[1];
  relay_to = child;
  struct sigaction relay {};
  relay.sa_handler = RelayStop;
  relay.sa_flags = SA_RESTART;
  sigfillset(&relay.sa_mask);
  for (int signal : kStopSignals) sigaction(signal, &relay, nullptr);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  // The child writes the output; the parent keeps no reader waiting on it.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  return result;
}

bool UnderTargets(const std::string& path, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    if (target.empty()) continue;
    if (path == target) return true;
    const std::string prefix = target.back() == '/' ? target : target + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    // Below the target by names of entries only, as the walk makes them.
    bool plain = path.size() > prefix.size();
    for (std::size_t start = prefix.size(); plain && start <= path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string_view name(path.data() + start, end - start);
      plain = !name.empty() && name != "." && name != "..";
      start = end + 1;
    }
    if (plain) return true;
  }
  return false;
}

bool MayRemoveFiles(const EngineSettings& settings) {
  bool any = settings.incurable == Action::Delete || settings.infected_archive == Action::Delete ||
             settings.infected_mail == Action::Delete || settings.infected_container == Action::Delete;
  for (const auto& [name, action] : settings.detection_actions) any = any || action == Action::Delete;
  return any;
}

bool ServeConfinedRun(int requests, int replies, const EngineSettings& settings,
                      const std::vector<std::string>& targets, ScanLog& log) {
  const bool may_remove = MayRemoveFiles(settings);
  FileDisposer disposer(settings);
  std::string pending;
  char chunk[1 << 16];
  bool link_broken = false;
  for (;;) {
    const ssize_t got = read(requests, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (!link_broken && pending.size() - at >= 5) {
      const std::uint64_t size = GetNumber(pending.data() + at + 1, 4);
      if (size > kMaxPayload) {
        link_broken = true;
        break;
      }
      if (pending.size() - at - 5 < size) break;
      const char kind = pending[at];
      const std::string_view payload(pending.data() + at + 5, size);
      at += 5 + size;
      if (kind == kLogLine) {
        // One message may hold several lines (ScanLog::Lines), written together.
        log.Lines(payload);
      } else if (kind == kRemove && payload.size() >= kIdentityBytes + 4 &&
                 payload.size() - kIdentityBytes - 4 > GetNumber(payload.data() + kIdentityBytes, 4)) {
        struct stat scanned {};
        scanned.st_dev = GetNumber(payload.data(), 8);
        scanned.st_ino = GetNumber(payload.data() + 8, 8);
        scanned.st_size = static_cast<off_t>(GetNumber(payload.data() + 16, 8));
        scanned.st_mode = static_cast<mode_t>(GetNumber(payload.data() + 24, 8));
        scanned.st_mtim.tv_sec = static_cast<time_t>(GetNumber(payload.data() + 32, 8));
        scanned.st_mtim.tv_nsec = static_cast<long>(GetNumber(payload.data() + 40, 8));
        const std::size_t threat_size = GetNumber(payload.data() + kIdentityBytes, 4);
        const std::string threat(payload.substr(kIdentityBytes + 4, threat_size));
        const std::string path(payload.substr(kIdentityBytes + 4 + threat_size));
        Disposed disposed;
        disposed.error = EPERM;
        if (may_remove && UnderTargets(path, targets) && path.find('\0') == std::string::npos)
          disposed = disposer.Dispose(path, scanned, threat);
        if (!disposed.why.empty()) log.Line(disposed.why);
        const std::string answer =
            Answer(disposed.done, disposed.quarantined, disposed.done ? 0 : disposed.error, disposed.path);
        if (!WriteFully(replies, answer.data(), answer.size())) link_broken = true;
      } else {
        link_broken = true;
      }
    }
    if (link_broken) break;
    pending.erase(0, at);
  }
  return !link_broken;
}

int SuperviseConfinedRun(ConfinedFork& fork, const EngineSettings& settings, const std::vector<std::string>& targets,
                         const std::string& work_dir, const std::string& memory_dir) {
  ScanLog log;
  log.Open(settings);
  const bool link_broken = !ServeConfinedRun(fork.requests, fork.replies, settings, targets, log);
  // A child that no longer speaks our protocol is not trusted to go on.
  if (link_broken) kill(fork.child, SIGKILL);
  close(fork.requests);
  close(fork.replies);
  int status = 0;
  while (waitpid(fork.child, &status, 0) < 0 && errno == EINTR) {
  }
  relay_to = -1;
  RemoveTree(work_dir);
  RemoveTree(memory_dir);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const std::string why = link_broken ? "it broke the link to its parent"
                                      : "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  std::fprintf(stderr, "korvex: the scanning process ended by %s\n", why.c_str());
  log.Line("The scanning process ended by " + why);
  log.Line("Scan ended at " + ScanLog::Now());
  return 2;
}

}  // namespace kx::engine
