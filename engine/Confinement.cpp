#include "Confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

// The system's headers may be older than the kernel: the numbers and rights of the
// newer Landlock ABIs are the kernel's and stay as they are.
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#define __NR_landlock_add_rule 445
#define __NR_landlock_restrict_self 446
#endif

namespace kx {

namespace {

// Landlock's rights that the confinement handles, by the ABI that brought them.
constexpr std::uint64_t kFsExecute = 1ull << 0;
constexpr std::uint64_t kFsWriteFile = 1ull << 1;
constexpr std::uint64_t kFsRemoveDir = 1ull << 4;
constexpr std::uint64_t kFsRemoveFile = 1ull << 5;
constexpr std::uint64_t kFsMakeChar = 1ull << 6;
constexpr std::uint64_t kFsMakeDir = 1ull << 7;
constexpr std::uint64_t kFsMakeReg = 1ull << 8;
constexpr std::uint64_t kFsMakeSock = 1ull << 9;
constexpr std::uint64_t kFsMakeFifo = 1ull << 10;
constexpr std::uint64_t kFsMakeBlock = 1ull << 11;
constexpr std::uint64_t kFsMakeSym = 1ull << 12;
constexpr std::uint64_t kFsRefer = 1ull << 13;     // ABI 2
constexpr std::uint64_t kFsIoctlDev = 1ull << 15;  // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ull << 0;   // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ull << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ull << 1;

// The kernel's ruleset attribute as of ABI 6; older kernels take the leading part.
struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

struct PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
} __attribute__((packed));

constexpr int kRulePathBeneath = 1;

std::string ErrorText(int error) { return std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The threads of this process: Landlock binds only the calling thread and the
// threads it starts later, so one that runs already would stay free.
int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

bool AddPathRule(int ruleset, const char* path, std::uint64_t access, std::string* problem) {
  const Fd dir(open(path, O_PATH | O_CLOEXEC));
  if (dir.get() < 0) {
    *problem = std::string(path) + ": " + ErrorText(errno);
    return false;
  }
  PathBeneathAttr rule{access, dir.get()};
  if (syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0) {
    *problem = std::string(path) + ": " + ErrorText(errno);
    return false;
  }
  return true;
}

// The file system: write in the work directories only. Empty when in force,
// otherwise why not.
//
// Reading is left out of what Landlock handles: a scanner reads whatever its user
// may read, and for each open of a file that Landlock must judge it walks up the
// path to the root looking for rules, which cost a check of small files more than a
// tenth of its time. Truncation is left out for the same reason (Landlock judges it
// on every open too); the system-call filter refuses it instead wherever writing is
// not already refused (ConfineSystemCalls).
std::string ConfineFileSystem(const std::string& work_dir, const std::string& memory_dir) {
  const int abi = LandlockAbi();
  if (abi <= 0) {
    const int error = errno;
    if (error == ENOSYS) return "this kernel offers no Landlock";
    if (error == EOPNOTSUPP) return "Landlock is turned off in this kernel";
    return "Landlock cannot be used: " + ErrorText(error);
  }
  const int threads = ThreadCount();
  if (threads == 2) return "another thread ran already, which Landlock would leave unconfined";
  if (threads > 2)
    return std::to_string(threads - 1) + " other threads ran already, which Landlock would leave unconfined";

  std::uint64_t fs = kFsExecute | kFsWriteFile | kFsRemoveDir | kFsRemoveFile | kFsMakeChar | kFsMakeDir | kFsMakeReg |
                     kFsMakeSock | kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
  if (abi >= 2) fs |= kFsRefer;
  if (abi >= 5) fs |= kFsIoctlDev;
  RulesetAttr attr;
  attr.handled_access_fs = fs;
  std::size_t attr_size = sizeof attr.handled_access_fs;
  if (abi >= 4) {
    // Handled without a single rule: no TCP connection and no TCP port at all.
    attr.handled_access_net = kNetBindTcp | kNetConnectTcp;
    attr_size += sizeof attr.handled_access_net;
  }
  if (abi >= 6) {
    // No signal to a process outside, no connection to an abstract socket outside.
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attr_size += sizeof attr.scoped;
  }
  const Fd ruleset(static_cast<int>(syscall(__NR_landlock_create_ruleset, &attr, attr_size, 0)));
  if (ruleset.get() < 0) return "Landlock refused the rules: " + ErrorText(errno);

  std::string problem;
  // In the work directory the engine makes, fills, renames and removes its files
  // and directories (and the links to the bases); no devices, pipes or sockets.
  const std::uint64_t work =
      fs & (kFsWriteFile | kFsRemoveDir | kFsRemoveFile | kFsMakeDir | kFsMakeReg | kFsMakeSym | kFsRefer);
  // Writing to /dev/null harms nothing, and a process that gives up its standard
  // output (the start-up's guard) opens it.
  if (!AddPathRule(ruleset.get(), work_dir.c_str(), work, &problem) ||
      (!memory_dir.empty() && !AddPathRule(ruleset.get(), memory_dir.c_str(), work, &problem)) ||
      !AddPathRule(ruleset.get(), "/dev/null", kFsWriteFile, &problem))
    return "Landlock refused a rule: " + problem;
  if (syscall(__NR_landlock_restrict_self, ruleset.get(), 0) != 0)
    return "Landlock could not be put in force: " + ErrorText(errno);
  return "";
}

// The system calls that no scan needs and that would let a broken parser act
// outside the process: running programs, tracing, sockets, changes to files that
// Landlock does not cover, namespaces, mounts, kernel modules and the like.
std::string ConfineSystemCalls() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return "the seccomp filter cannot be made";
  static const char* const kRefused[] = {
      // Programs, and other processes' memory and descriptors.
      "execve", "execveat", "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd",
      // Every new socket: no network connection, no connection to a local service.
      "socket",
      // A second way to every system call, past this filter.
      "io_uring_setup", "io_uring_enter", "io_uring_register",
      // Truncation by name (by descriptor it takes one open for writing, which
      // Landlock allows in the work directories only), and the open that takes its
      // flags in memory, where no filter can look.
      "truncate", "openat2",
      // Modes, owners, attributes and times of files, which Landlock does not cover.
      "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "setxattr", "lsetxattr",
      "fsetxattr", "setxattrat", "removexattr", "lremovexattr", "fremovexattr", "removexattrat", "utime", "utimes",
      "utimensat", "futimesat", "mknod", "mknodat", "open_by_handle_at",
      // Namespaces and mounts.
      "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsmount",
      "fsconfig", "fspick", "mount_setattr",
      // The kernel and the system as a whole.
      "bpf", "perf_event_open", "userfaultfd", "kexec_load", "kexec_file_load", "init_module", "finit_module",
      "delete_module", "reboot", "swapon", "swapoff", "acct", "settimeofday", "clock_settime", "clock_adjtime",
      "adjtimex", "sethostname", "setdomainname", "syslog", "quotactl", "keyctl", "add_key", "request_key", "ioperm",
      "iopl"};
  std::string problem;
  for (const char* name : kRefused) {
    const int number = seccomp_syscall_resolve_name(name);
    // A call this system does not know cannot be made either.
    if (number == __NR_SCMP_ERROR) continue;
    const int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), number, 0);
    if (rc != 0 && problem.empty()) problem = std::string(name) + ": " + ErrorText(-rc);
  }
  // A new process or thread, but in no new namespace.
  const std::uint64_t namespaces[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                      CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET, 0x80 /* CLONE_NEWTIME */};
  for (const std::uint64_t flag : namespaces) {
    const int rc =
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
    if (rc != 0 && problem.empty()) problem = "clone: " + ErrorText(-rc);
  }
  // An open for reading that truncates (Linux truncates when the user may write):
  // an open for writing is Landlock's to judge.
  for (const auto& [name, flags_argument] : {std::pair<const char*, unsigned>{"open", 1}, {"openat", 2}}) {
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) continue;
    const scmp_arg_cmp truncating{flags_argument, SCMP_CMP_MASKED_EQ, O_ACCMODE | O_TRUNC, O_TRUNC};
    const int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), number, 1, truncating);
    if (rc != 0 && problem.empty()) problem = std::string(name) + ": " + ErrorText(-rc);
  }
  // clone3 takes its flags in memory, where no filter can look: the C library falls
  // back to clone when the kernel seems not to have it.
  const int clone3 = seccomp_syscall_resolve_name("clone3");
  if (clone3 != __NR_SCMP_ERROR) {
    const int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), clone3, 0);
    if (rc != 0 && problem.empty()) problem = "clone3: " + ErrorText(-rc);
  }
  // Every thread of the process, those that run already included.
  int rc = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
  if (rc != 0 && problem.empty()) problem = "threads: " + ErrorText(-rc);
  if (problem.empty()) {
    rc = seccomp_load(filter);
    if (rc != 0) problem = "the kernel refused it: " + ErrorText(-rc);
  }
  seccomp_release(filter);
  return problem.empty() ? "" : "the seccomp filter cannot be put in force: " + problem;
}

}  // namespace

int LandlockAbi() {
  const long abi = syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

ConfinementOutcome ConfineScanning(const std::string& work_dir, const std::string& memory_dir) {
  ConfinementOutcome outcome;
  // Without it neither Landlock nor seccomp binds a process without privileges, and a
  // program of raised rights could undo both.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    outcome.why_not = "no_new_privs cannot be set: " + ErrorText(errno);
    return outcome;
  }
  const std::string file_system = ConfineFileSystem(work_dir, memory_dir);
  outcome.file_system = file_system.empty();
  const std::string system_calls = ConfineSystemCalls();
  outcome.system_calls = system_calls.empty();
  if (!file_system.empty()) outcome.why_not = "the file system is not confined: " + file_system;
  if (!system_calls.empty()) {
    if (!outcome.why_not.empty()) outcome.why_not += "; ";
    outcome.why_not += "the system calls are not confined: " + system_calls;
  }
  if (!outcome.why_not.empty()) outcome.why_not += ".";
  return outcome;
}

}  // namespace kx
