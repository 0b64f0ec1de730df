#include "ResidentEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "ConfHolder.h"
#include "FileIO.h"
#include "Runner.h"
#include "Supervisor.h"
#include "ScanLog.h"
#include "WorkFiles.h"

namespace kx::engine {

namespace {

// The messages on the connection (a sequenced-packet socket: each is one packet).
// Client to engine: the request, then Go and Stop. Engine to client: Started (from
// the job), Exit with the job's wait status (from the engine, which reaps the job),
// and Version when the engine is another build of the program than the client.
constexpr char kStarted = 'P';
constexpr char kGo = 'G';
constexpr char kStop = 'S';
constexpr char kExit = 'X';
constexpr char kOtherVersion = 'V';
constexpr char kReady = 'R';
constexpr char kBusy = 'B';

constexpr const char* kRequestTag = "korvex-run-1";
constexpr std::size_t kMaxRequest = 3 * PATH_MAX + 256;
constexpr int kDefaultIdleMinutes = 15;

// How long a stop that came before the engine took the run over waits for it: as
// long as a run gives itself to end after a stop (Runner), then the client ends the
// run itself.
constexpr std::chrono::milliseconds kStopPatience{400};
// A started engine that has not answered by then is not waited for.
constexpr std::chrono::seconds kStartPatience{10};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// This build of the program: a running engine of another build (the program was
// updated meanwhile) steps aside for a new one.
std::string ProgramIdentity() {
  struct stat info {};
  if (stat("/proc/self/exe", &info) != 0) return "?";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

bool Private(const std::string& dir, std::string* problem) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) {
    *problem = Errno(dir);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    *problem = dir + " is not a directory of this user";
    return false;
  }
  if ((info.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    *problem = Errno(dir);
    return false;
  }
  return true;
}

std::string SocketPath(const std::string& dir) { return dir + "/socket"; }

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

bool SendPacket(int fd, std::string_view data, const std::vector<int>& fds = {}) {
  iovec part{const_cast<char*>(data.data()), data.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * std::max<std::size_t>(fds.size(), 1)));
  if (!fds.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t sent;
  do sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(data.size());
}

// One packet: its bytes, and the descriptors that came with it. False at the end of
// the connection or on an error.
bool ReceivePacket(int fd, std::string* data, std::vector<int>* fds = nullptr) {
  data->assign(kMaxRequest, '\0');
  iovec part{data->data(), data->size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> received(count);
    std::memcpy(received.data(), CMSG_DATA(header), count * sizeof(int));
    for (int received_fd : received) {
      if (fds != nullptr) {
        fds->push_back(received_fd);
      } else {
        close(received_fd);
      }
    }
  }
  if (got <= 0 || (message.msg_flags & MSG_TRUNC) != 0) return false;
  data->resize(static_cast<std::size_t>(got));
  return true;
}

uid_t PeerUid(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return static_cast<uid_t>(-1);
  return peer.uid;
}

void CloseAll(std::vector<int>* fds) {
  for (int fd : *fds) close(fd);
  fds->clear();
}

// ----------------------------------------------------------------------------
// The fingerprint of the bases.

void AddIdentity(std::ostringstream& out, const struct stat& info) {
  out << info.st_dev << ':' << info.st_ino << ':' << info.st_mode << ':' << info.st_size << ':'
      << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << ':' << info.st_ctim.tv_sec << '.'
      << info.st_ctim.tv_nsec;
}

// ----------------------------------------------------------------------------
// The client.

struct Request {
  bool cure = false;
  std::string target_list;
  std::string settings_file;
  std::string identity;
  int idle_minutes = kDefaultIdleMinutes;
};

std::string EncodeRequest(const Request& request) {
  std::string text = kRequestTag;
  for (const std::string& field : {request.identity, std::string(request.cure ? "-cu" : "-fl"), request.target_list,
                                   request.settings_file, std::to_string(request.idle_minutes)}) {
    text.push_back('\0');
    text += field;
  }
  return text;
}

bool DecodeRequest(const std::string& text, Request* request) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\0', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (fields.size() != 6 || fields[0] != kRequestTag || (fields[2] != "-cu" && fields[2] != "-fl")) return false;
  request->identity = fields[1];
  request->cure = fields[2] == "-cu";
  request->target_list = fields[3];
  request->settings_file = fields[4];
  char* end = nullptr;
  const long minutes = std::strtol(fields[5].c_str(), &end, 10);
  if (end == fields[5].c_str() || *end != '\0' || minutes < 0) return false;
  request->idle_minutes = static_cast<int>(std::min(minutes, 60L * 24 * 365));
  return !request->target_list.empty() && !request->settings_file.empty();
}

int Connect(const std::string& dir) {
  sockaddr_un address{};
  if (!FillAddress(SocketPath(dir), &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // Only an engine of this user is one's own (the directory is private; this holds
  // even when someone could have put a socket there).
  if (PeerUid(fd) != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Starts the engine for the directory, detached from the run (a session of its own,
// none of the run's descriptors, so that the front-end's pipe ends with the run), and
// waits until it listens or has found another one starting.
bool StartEngine(const std::string& dir, std::string* problem) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *problem = Errno("cannot start the engine");
    return false;
  }
  const std::string program = "/proc/self/exe";
  const sigset_t empty = [] {
    sigset_t set;
    sigemptyset(&set);
    return set;
  }();
  const pid_t child = fork();
  if (child < 0) {
    *problem = Errno("cannot start the engine");
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0 ||
        dup2(ready[1], 3) < 0)
      _exit(127);
    for (int fd = 4; fd < 1024; ++fd) close(fd);
    if (chdir("/") != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    execl(program.c_str(), "korvex", kEngineSwitch, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  pollfd wait{ready[0], POLLIN, 0};
  char answer = 0;
  int polled;
  do polled = poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kStartPatience).count()));
  while (polled < 0 && errno == EINTR);
  const bool answered = polled == 1 && read(ready[0], &answer, 1) == 1;
  close(ready[0]);
  if (!answered || (answer != kReady && answer != kBusy)) {
    *problem = "the engine did not start";
    return false;
  }
  return true;
}

// Connects to the user's engine, starting it when there is none (no socket, or one
// that nobody listens to any more).
int ConnectOrStart(const std::string& dir, std::string* problem) {
  int fd = Connect(dir);
  if (fd >= 0) return fd;
  if (errno == EPERM) {
    *problem = SocketPath(dir) + " belongs to another user";
    return -1;
  }
  if (!StartEngine(dir, problem)) return -1;
  // An engine that found another starting answers at once; that one listens soon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    fd = Connect(dir);
    if (fd >= 0) return fd;
    if (std::chrono::steady_clock::now() > deadline) {
      *problem = Errno("cannot reach the engine at " + SocketPath(dir));
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The end of a run that a stop cut short before the engine took it over, as a run
// of its own writes it when stopped while it loads its bases.
int EndStoppedRun(const EngineSettings& settings, bool cure) {
  ScanLog log;
  log.Open(settings);
  log.Line("Scan started at " + ScanLog::Now() + (cure ? " (cure)" : " (check)"));
  log.Line("Stopped before scanning (stopped)");
  log.Line("Scan ended at " + ScanLog::Now());
  log.Close();
  return kExitInterrupted;
}

// A run the engine could not finish: never clean.
int EndFailedRun(const EngineSettings& settings, const std::string& why, ScanLog* open_log = nullptr) {
  std::fprintf(stderr, "korvex: the check failed: %s\n", why.c_str());
  ScanLog own_log;
  ScanLog& log = open_log != nullptr ? *open_log : own_log;
  if (open_log == nullptr) log.Open(settings);
  log.Line("Scan failed: " + why);
  log.Line("Scan ended at " + ScanLog::Now());
  log.Close();
  return 2;
}

// The client's part in a confined run: like the parent of a one-shot confined run it
// parses nothing, writes the log and removes the files the job asks it to remove
// (ServeConfinedRun), in a thread of its own while the client waits for the job.
struct ConfinedClient {
  const EngineSettings* settings = nullptr;
  std::vector<std::string> targets;
  std::string work_dir;
  std::string memory_dir;
  int requests[2] = {-1, -1};  // the job writes, the client reads
  int replies[2] = {-1, -1};   // the client writes, the job reads
  ScanLog log;
  std::thread server;
  pid_t job = -1;
  std::atomic<bool> intact{true};

  ~ConfinedClient() {
    Join();
    for (int fd : {requests[0], requests[1], replies[0], replies[1]})
      if (fd >= 0) close(fd);
    if (!work_dir.empty()) RemoveTree(work_dir);
    if (!memory_dir.empty()) RemoveTree(memory_dir);
  }

  // The job has its ends: the client's copies go, so that the end of the job is the
  // end of the requests.
  void Serve() {
    close(requests[1]);
    close(replies[0]);
    requests[1] = replies[0] = -1;
    log.Open(*settings);
    server = std::thread([this] {
      if (!ServeConfinedRun(requests[0], replies[1], *settings, targets, log)) {
        // A job that no longer speaks our protocol is not trusted to go on.
        intact = false;
        if (job > 0) kill(job, SIGKILL);
      }
    });
  }

  void Join() {
    if (server.joinable()) server.join();
  }
};

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* name = sigabbrev_np(number);
    return "the engine's process for it was killed by signal " + std::to_string(number) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "the engine's process for it ended abnormally";
}

enum class Handover { Done, Retry, Fallback };

// One attempt at the run through a connection; Retry when the engine stepped aside
// or went before it took the run over.
Handover Converse(int connection, const Request& request, const EngineSettings& settings, int signals,
                  ConfinedClient* confined, ResidentOutcome* outcome) {
  const int cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cwd < 0) {
    outcome->fallback = Errno("cannot open the working directory");
    return Handover::Fallback;
  }
  // The working directory goes with the request (relative names in the settings mean
  // names in it); standard output and error only with the go, so that the engine,
  // loading the bases meanwhile, holds nothing of the front-end's pipe.
  const bool sent = SendPacket(connection, EncodeRequest(request), {cwd});
  close(cwd);
  if (!sent) return Handover::Retry;

  bool started = false;
  std::optional<std::chrono::steady_clock::time_point> give_up_at;
  for (;;) {
    int timeout = -1;
    if (!started && give_up_at) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*give_up_at -
                                                                               std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    pollfd waits[2] = {{connection, POLLIN, 0}, {signals, POLLIN, 0}};
    const int ready = poll(waits, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // The engine is still loading: the run ends here, and the engine, finding the
      // connection gone, leaves it.
      outcome->ran = true;
      outcome->status = EndStoppedRun(settings, request.cure);
      return Handover::Done;
    }
    if (waits[1].revents != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        outcome->stop_came = true;
        if (started) {
          SendPacket(connection, std::string_view(&kStop, 1));
        } else if (!give_up_at) {
          give_up_at = std::chrono::steady_clock::now() + kStopPatience;
        }
      }
    }
    if (waits[0].revents == 0) continue;
    std::string packet;
    if (!ReceivePacket(connection, &packet) || packet.empty()) {
      if (!started) return Handover::Retry;
      outcome->ran = true;
      ScanLog* log = nullptr;
      if (confined != nullptr) {
        // Its job goes with the engine; the requests end with it.
        if (confined->job > 0) kill(confined->job, SIGKILL);
        confined->Join();
        log = &confined->log;
      }
      outcome->status = EndFailedRun(settings, "the resident engine ended in the middle of it", log);
      return Handover::Done;
    }
    if (packet[0] == kOtherVersion && !started) return Handover::Retry;
    if (packet[0] == kStarted && !started) {
      started = true;
      // A stop that came before goes with the go: the run then ends as one stopped
      // before it began scanning. A confined run also gets its link to this process
      // and the work directory made here.
      std::string go{kGo, outcome->stop_came ? kStop : '-'};
      std::vector<int> fds{STDOUT_FILENO, STDERR_FILENO};
      if (confined != nullptr) {
        if (packet.size() == 1 + sizeof(pid_t)) std::memcpy(&confined->job, packet.data() + 1, sizeof(pid_t));
        go += confined->work_dir;
        go += '\0';
        go += confined->memory_dir;
        fds.push_back(confined->requests[1]);
        fds.push_back(confined->replies[0]);
      }
      if (!SendPacket(connection, go, fds) && errno == EBADF) {
        // No standard output to hand over: the job, given none, ends at once.
        SendPacket(connection, go);
      }
      if (confined != nullptr) confined->Serve();
      continue;
    }
    if (packet[0] == kExit && started && packet.size() == 1 + sizeof(int)) {
      int status = 0;
      std::memcpy(&status, packet.data() + 1, sizeof status);
      outcome->ran = true;
      ScanLog* log = nullptr;
      if (confined != nullptr) {
        confined->Join();
        log = &confined->log;
        if (!confined->intact) {
          outcome->status = EndFailedRun(settings, "the engine's process for it broke the link to the scanner", log);
          return Handover::Done;
        }
      }
      outcome->status = WIFEXITED(status) ? WEXITSTATUS(status) : EndFailedRun(settings, DescribeStatus(status), log);
      return Handover::Done;
    }
  }
}

// ----------------------------------------------------------------------------
// The engine.

struct Job {
  int connection = -1;
};

struct Engine {
  std::string dir;
  std::string identity;
  int listener = -1;
  int lock = -1;
  int signals = -1;
  std::map<pid_t, Job> jobs;
  LoadedEngine loaded;
  int idle_minutes = kDefaultIdleMinutes;
  std::chrono::steady_clock::time_point last_use = std::chrono::steady_clock::now();
  bool retiring = false;
};

// Gives up the socket (the next run starts a new engine); the jobs under way go on.
void Retire(Engine& engine) {
  if (engine.listener >= 0) {
    unlink(SocketPath(engine.dir).c_str());
    close(engine.listener);
    engine.listener = -1;
  }
  if (engine.lock >= 0) {
    close(engine.lock);
    engine.lock = -1;
  }
  engine.retiring = true;
}

std::string ReadAllOf(int fd) {
  std::string text;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Brings the engine up to date for the bases the run's settings name, in the run's
// working directory (where relative names in the settings are meant).
void Refresh(Engine& engine, const Request& request, int cwd) {
  if (fchdir(cwd) != 0) return;
  std::string text;
  std::string problem;
  if (ReadStartUpFile(request.settings_file, 4u << 20, &text, &problem)) {
    ConfHolder store;
    std::istringstream in(text);
    store.ReadIniStream(in);
    const EngineSettings settings = SettingsFromStore(store);
    const std::string fingerprint = BaseFingerprint(PlanBases(settings.virus_base));
    if (!engine.loaded.engine || fingerprint != engine.loaded.fingerprint) {
      // The old engine goes first: memory never holds two (a job that still uses the
      // old one keeps its own copy of what it touches).
      engine.loaded = LoadedEngine();
      const std::string work_dir = MakeWorkDir(settings.temp_path);
      if (!work_dir.empty()) {
        // What the engine says while loading is said again in every run that uses it.
        const int messages = memfd_create("korvex-load", MFD_CLOEXEC);
        if (messages >= 0) dup2(messages, STDERR_FILENO);
        LoadEngine(settings, work_dir, &engine.loaded);
        if (messages >= 0) {
          engine.loaded.messages = ReadAllOf(messages);
          const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
          dup2(null, STDERR_FILENO);
          close(null);
          close(messages);
        }
        RemoveTree(work_dir);
        engine.loaded.fingerprint = fingerprint;
      }
    }
  }
  if (chdir("/") != 0) return;
}

[[noreturn]] void RunJob(Engine& engine, const Request& request, int connection, const std::vector<int>& fds,
                         pid_t server) {
  // A job never outlives its engine: a run whose engine was killed fails in its client.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server) _exit(2);
  for (const auto& [pid, job] : engine.jobs) close(job.connection);
  if (engine.listener >= 0) close(engine.listener);
  if (engine.lock >= 0) close(engine.lock);
  close(engine.signals);
  if (fchdir(fds[0]) != 0) _exit(2);
  for (int fd : fds) close(fd);
  signal(SIGCHLD, SIG_DFL);
  const sigset_t empty = [] {
    sigset_t set;
    sigemptyset(&set);
    return set;
  }();
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  const pid_t self = getpid();
  std::string started(1, kStarted);
  started.append(reinterpret_cast<const char*>(&self), sizeof self);
  std::string answer;
  std::vector<int> output;
  // Nothing of the run is written before the client lets it go, with its standard
  // output and error: a client that gave up meanwhile has ended the run itself.
  if (!SendPacket(connection, started) || !ReceivePacket(connection, &answer, &output) || answer.empty() ||
      answer[0] != kGo)
    _exit(0);
  if (output.size() != 2 && output.size() != 4) _exit(2);
  if (dup2(output[0], STDOUT_FILENO) < 0 || dup2(output[1], STDERR_FILENO) < 0) _exit(2);
  close(output[0]);
  close(output[1]);
  CommandLine command;
  command.cure = request.cure;
  command.target_list = request.target_list;
  command.settings_file = request.settings_file;
  ResidentJob job;
  job.engine = &engine.loaded;
  job.connection = connection;
  RunNote note;
  note.stop_came = answer.size() > 1 && answer[1] == kStop;
  if (output.size() == 4) {
    // A confined run: the link to the client, and the work directories it made (no
    // path holds a NUL).
    job.requests = output[2];
    job.replies = output[3];
    if (answer.size() > 2) {
      const std::string dirs = answer.substr(2);
      const std::size_t end = dirs.find('\0');
      job.work_dir = dirs.substr(0, end);
      if (end != std::string::npos) job.memory_dir = dirs.substr(end + 1);
    }
  }
  const int status = RunScan(command, &job, note);
  _exit(status);
}

void Serve(Engine& engine, int connection) {
  // Only the user's own runs are served.
  if (PeerUid(connection) != geteuid()) {
    close(connection);
    return;
  }
  // A client sends its request at once; one that does not is not waited for.
  const timeval patience{2, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string packet;
  std::vector<int> fds;
  Request request;
  if (!ReceivePacket(connection, &packet, &fds) || fds.size() != 1 || !DecodeRequest(packet, &request)) {
    CloseAll(&fds);
    close(connection);
    return;
  }
  const timeval forever{0, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
  if (request.identity != engine.identity) {
    Retire(engine);
    SendPacket(connection, std::string_view(&kOtherVersion, 1));
    CloseAll(&fds);
    close(connection);
    return;
  }
  engine.idle_minutes = request.idle_minutes;
  Refresh(engine, request, fds[0]);
  const pid_t server = getpid();
  const pid_t child = fork();
  if (child == 0) RunJob(engine, request, connection, fds, server);
  CloseAll(&fds);
  if (child < 0) {
    close(connection);  // the client runs without the engine
    return;
  }
  engine.jobs[child] = Job{connection};
}

void Reap(Engine& engine) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const auto found = engine.jobs.find(pid);
    if (found == engine.jobs.end()) continue;
    std::string message(1, kExit);
    message.append(reinterpret_cast<const char*>(&status), sizeof status);
    SendPacket(found->second.connection, message);
    close(found->second.connection);
    engine.jobs.erase(found);
    engine.last_use = std::chrono::steady_clock::now();
  }
}

}  // namespace

// ----------------------------------------------------------------------------

void LoadEngine(const EngineSettings& settings, const std::string& work_dir, LoadedEngine* loaded) {
  loaded->engine = std::make_unique<ScanEngine>();
  loaded->ready = loaded->engine->Init(settings, work_dir, &loaded->error);
  if (loaded->ready) {
    const BasePlan plan = PlanBases(settings.virus_base);
    loaded->problems = plan.problems;
    loaded->signatures = loaded->engine->LoadBases(plan, &loaded->problems);
    loaded->ready = loaded->engine->Compile(&loaded->error);
  }
}

std::string BaseFingerprint(const BasePlan& plan) {
  std::ostringstream out;
  for (const BaseFile& base : plan.bases) {
    out << base.path << '\0' << base.load_name << '\0';
    struct stat info {};
    if (stat(base.path.c_str(), &info) != 0) {
      out << "missing\n";
      continue;
    }
    AddIdentity(out, info);
    out << '\n';
    if (!S_ISDIR(info.st_mode)) continue;
    // The engine loads a directory's bases by their names: a base added, removed or
    // replaced (a ".cvd" by a ".cld") changes what it loads.
    std::vector<std::string> entries;
    if (DIR* dir = opendir(base.path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::ostringstream line;
        line << name << '\0';
        struct stat entry_info {};
        if (fstatat(dirfd(dir), entry->d_name, &entry_info, 0) == 0) AddIdentity(line, entry_info);
        entries.push_back(line.str());
      }
      closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) out << ' ' << entry << '\n';
  }
  for (const std::string& problem : plan.problems) out << "problem " << problem << '\n';
  return out.str();
}

void StartWatchingClient(const ResidentJob& job) {
  const int connection = job.connection;
  std::thread([connection] {
    for (;;) {
      char message = 0;
      const ssize_t got = recv(connection, &message, 1, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // The client is gone (killed, as the front-end kills a run that does not end):
        // so is the run, as it would be without the engine.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        kill(getpid(), SIGKILL);
        return;
      }
      if (message == kStop) kill(getpid(), SIGUSR1);
    }
  }).detach();
}

std::string EngineDirectory(std::string* problem) {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string ignored;
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0)
      dir = std::string(runtime) + "/korvex";
  }
  if (dir.empty()) {
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] != '\0') {
      home = variable;
    } else if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
      home = entry->pw_dir;
    }
    if (home.empty()) {
      *problem = "no home directory";
      return std::string();
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    const std::string user_dir = home + "/.korvex";
    if (mkdir(user_dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *problem = Errno("cannot make " + user_dir);
      return std::string();
    }
    dir = user_dir + "/engine";
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = Errno("cannot make " + dir);
    return std::string();
  }
  if (!Private(dir, problem)) return std::string();
  sockaddr_un address{};
  if (!FillAddress(SocketPath(dir), &address)) {
    *problem = SocketPath(dir) + " is too long for a socket";
    return std::string();
  }
  return dir;
}

ResidentOutcome RunThroughResidentEngine(const CommandLine& command) {
  ResidentOutcome outcome;
  // A stop from now on is relayed (or, when the run falls back, given again).
  const sigset_t stops = StopSignalSet();
  sigprocmask(SIG_BLOCK, &stops, nullptr);

  std::string text;
  std::string problem;
  // A settings file that cannot be read is reported by the run itself.
  if (!ReadStartUpFile(command.settings_file, 4u << 20, &text, &problem)) return outcome;
  ConfHolder store;
  {
    std::istringstream in(text);
    store.ReadIniStream(in);
  }
  Request request;
  request.idle_minutes = store.GetInt("ResidentEngineIdle", kDefaultIdleMinutes);
  if (request.idle_minutes <= 0) return outcome;
  const EngineSettings settings = SettingsFromStore(store);
  request.cure = command.cure;
  request.target_list = command.target_list;
  request.settings_file = command.settings_file;
  request.identity = ProgramIdentity();

  const std::string dir = EngineDirectory(&problem);
  if (dir.empty()) {
    outcome.fallback = problem;
    return outcome;
  }
  // A confined run: this process is its unconfined part, as the parent of a one-shot
  // confined run is. A target list or a work directory that cannot be had is the
  // run's own to report.
  std::unique_ptr<ConfinedClient> confined;
  if (settings.confine) {
    confined = std::make_unique<ConfinedClient>();
    confined->settings = &settings;
    if (!ReadStartUpFile(command.target_list, 64u << 20, &text, &problem)) return outcome;
    confined->targets = ParseTargets(text);
    text.clear();
    confined->work_dir = MakeWorkDir(settings.temp_path);
    if (confined->work_dir.empty()) return outcome;
    confined->memory_dir = MakeMemoryWorkDir();
    if (pipe2(confined->requests, O_CLOEXEC) != 0 || pipe2(confined->replies, O_CLOEXEC) != 0) {
      outcome.fallback = Errno("cannot make the link to the confined job");
      return outcome;
    }
  }
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
  if (signals < 0) {
    outcome.fallback = Errno("cannot take the stop signals");
    return outcome;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int connection = ConnectOrStart(dir, &problem);
    if (connection < 0) {
      outcome.fallback = problem;
      break;
    }
    const Handover handover = Converse(connection, request, settings, signals, confined.get(), &outcome);
    close(connection);
    if (handover == Handover::Done) break;
    if (handover == Handover::Fallback) break;
    outcome.fallback = "the engine went before it took the run over";
  }
  close(signals);
  return outcome;
}

int ServeEngine(const std::string& dir) {
  const int ready = 3;
  signal(SIGPIPE, SIG_IGN);
  Engine engine;
  engine.dir = dir;
  engine.identity = ProgramIdentity();
  std::string problem;
  if (!Private(dir, &problem)) return 2;
  // One engine per directory: the lock is held as long as it serves.
  engine.lock = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (engine.lock < 0) return 2;
  if (flock(engine.lock, LOCK_EX | LOCK_NB) != 0) {
    (void)!write(ready, &kBusy, 1);
    return 0;
  }
  sockaddr_un address{};
  if (!FillAddress(SocketPath(dir), &address)) return 2;
  // A socket left by an engine that was killed is in the way of this one.
  unlink(address.sun_path);
  engine.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t old_mask = umask(0177);
  const bool bound = engine.listener >= 0 &&
                     bind(engine.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     listen(engine.listener, 64) == 0;
  umask(old_mask);
  if (!bound) return 2;

  sigset_t handled = StopSignalSet();
  sigaddset(&handled, SIGCHLD);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  engine.signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (engine.signals < 0) return 2;
  (void)!write(ready, &kReady, 1);
  close(ready);

  for (;;) {
    int timeout = -1;
    if (engine.jobs.empty()) {
      if (engine.retiring) break;
      const auto idle_end = engine.last_use + std::chrono::minutes(engine.idle_minutes);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(idle_end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(std::min<long long>(left.count() + 1, 60 * 60 * 1000));
    }
    pollfd waits[2] = {{engine.signals, POLLIN, 0}, {engine.listener, POLLIN, 0}};
    const int ready_count = poll(waits, engine.listener >= 0 ? 2 : 1, timeout);
    if (ready_count < 0 && errno == EINTR) continue;
    if (waits[0].revents != 0) {
      signalfd_siginfo info{};
      bool ended = false;
      while (read(engine.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
          Reap(engine);
        } else {
          ended = true;  // SIGTERM and the like end the engine and its jobs
        }
      }
      if (ended) break;
    }
    if (engine.listener >= 0 && waits[1].revents != 0) {
      const int connection = accept4(engine.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        Serve(engine, connection);
        engine.last_use = std::chrono::steady_clock::now();
      }
    }
  }
  if (!engine.retiring) unlink(SocketPath(dir).c_str());
  return 0;
}

}  // namespace kx::engine
