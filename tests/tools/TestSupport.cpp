/*
 * Implements the shared test helpers on plain POSIX calls: whole files, temporary directories,
 * capturing a file descriptor, and child processes that are spawned, awaited, killed or run as
 * another user. CaptureFd saves the descriptor with dup, points it at a file in a fresh temporary
 * directory, and Stop puts the descriptor back and returns the file's text. CaptureFd and
 * RunAsUser flush stdio buffers before redirecting or forking, so buffered text is neither
 * misdirected nor written twice.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "SystemPaths.h"

namespace kxtest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the directory named by each prefix that ends before a slash. The search starts at index
// 1, so an absolute path gives no empty name: for "/a/b/c.txt" it makes "/a" and "/a/b". Errors,
// such as a directory that already exists, are ignored.
static void MakeParents(const std::string& path) {
  for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), 0755);
}

void WriteFile(const std::string& path, const std::string& contents) {
  MakeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing flushes first, so a write error found only then still fails the check.
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string MakeTempDir(const std::string& stem) {
  const char* home = std::getenv("HOME");
  // Falls back to /tmp when HOME is unset or empty; mkdtemp rewrites the X's in place, which is
  // why it gets a writable, NUL-terminated copy.
  std::string pattern = std::string(home && *home ? home : "/tmp") + "/" + stem + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* dir = mkdtemp(buffer.data());
  return dir ? dir : "";
}

std::set<std::string> DirectoryEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(listing);
  }
  return names;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

CaptureFd::CaptureFd(int fd) : fd_(fd) {
  // Stop restores the saved duplicate; the opened descriptor is closed because fd_ now refers to
  // the same file.
  path_ = MakeTempDir("capture") + "/out";
  std::fflush(nullptr);
  saved_ = dup(fd_);
  const int file = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  dup2(file, fd_);
  close(file);
}

std::string CaptureFd::Stop() {
  // saved_ becomes -1 once the descriptor is restored, so later calls, the destructor's included,
  // only read the file again.
  if (saved_ >= 0) {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  return ReadFile(path_);
}

CaptureFd::~CaptureFd() { Stop(); }

bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows ") " after the command name, which is searched from the right because
  // the name may contain a parenthesis. Z and X count as ended; an unreadable stat file counts as
  // still running.
  const std::string::size_type close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

bool WaitUntilGone(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Child::Wait(std::chrono::milliseconds timeout, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Polls with WNOHANG. Clearing pid after the reap keeps Kill from acting on it, and a waitpid
    // error ends the wait at once.
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) {
      pid = -1;
      return true;
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Child::Kill() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

Child Spawn(const std::vector<std::string>& argv, const std::string& stdout_file, const std::string& stderr_file,
            const std::function<void()>& before_exec) {
  Child child;
  child.pid = fork();
  // In the child, redirection comes before before_exec so that its output lands in the files too.
  // execv does not search PATH, and a failed exec ends the child with 127 through _exit.
  if (child.pid == 0) {
    if (!stdout_file.empty()) {
      const int out = open(stdout_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      dup2(out, 1);
    }
    if (!stderr_file.empty()) {
      const int err = open(stderr_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      dup2(err, 2);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (before_exec) before_exec();
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

std::string RunAsUser(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::string("child: pipe: ") + std::strerror(errno);
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::string("child: fork: ") + std::strerror(errno);
  }
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    // The group first: once the user is given up, the group can no longer be.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      report = "child: cannot become user " + std::to_string(uid) + ": " + std::strerror(errno);
    else if (geteuid() == 0 || setuid(0) == 0)
      report = "child: still root";
    else
      report = body();
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    const bool sent = write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 4);
  }
  // Closing the write end lets read reach end of file when the child exits; only then is the child
  // reaped and its status checked.
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child: ended with wait status " + std::to_string(status) + " after \"" + text + "\"";
  return text;
}

void SpeakGerman(const std::string& catalogue) {
  ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this installs into " << kx::LocaleDir;
  const std::string contents = ReadFile(catalogue);
  ASSERT_FALSE(contents.empty()) << catalogue;
  WriteFile(std::string(kx::LocaleDir) + "/de/LC_MESSAGES/" + kx::TextDomain + ".mo", contents);
  // LANGUAGE selects German for gettext, and the codeset binding returns translations in UTF-8.
  setenv("LANGUAGE", "de", 1);
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  bindtextdomain(kx::TextDomain, kx::LocaleDir);
  bind_textdomain_codeset(kx::TextDomain, "UTF-8");
  textdomain(kx::TextDomain);
}

}  // namespace kxtest
