// Small helpers shared by the tests: files, the X display and child programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kxtest {

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a whole file, creating the directories above it; fails the test on error.
void WriteFile(const std::string& path, const std::string& contents);
// A fresh directory under $HOME.
std::string MakeTempDir(const std::string& stem = "t");

// Installs the German catalogue `catalogue` (a built .mo file) where the program looks
// for its messages, and has this process speak German from then on, as the program
// does under LANGUAGE=de. Only in the sandbox, which makes the system's folder ours.
void SpeakGerman(const std::string& catalogue);
// The names in a directory, without "." and "..".
std::set<std::string> DirectoryEntries(const std::string& dir);
// Lines of a text, without their newlines.
std::vector<std::string> SplitLines(const std::string& text);

// Captures what the process writes to standard output or error between Start and
// Stop (the file descriptor is redirected to a temporary file meanwhile).
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  std::string Stop();
  // The file that receives the text meanwhile.
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
};

// A program started with fork/exec whose exit can be awaited.
struct Child {
  pid_t pid = -1;
  // Waits up to `timeout` for the child; true with its wait status when it ended.
  bool Wait(std::chrono::milliseconds timeout, int* status);
  void Kill();
};
// `before_exec`, when given, runs in the child just before the program starts.
Child Spawn(const std::vector<std::string>& argv, const std::string& stdout_file = "",
            const std::string& stderr_file = "", const std::function<void()>& before_exec = {});

// Whether a process has ended: gone, or a zombie that only waits for its parent.
bool ProcessGone(pid_t pid);
// Waits up to `timeout` until ProcessGone(pid); false when it is still there.
bool WaitUntilGone(pid_t pid, std::chrono::milliseconds timeout);

// A user that is not root, for what must be tried under file permissions (root
// passes them all): "nobody" and its group.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Runs `body` in a forked child that has given up root for `uid` and `gid` (and no
// supplementary groups) and gives back the text `body` returned. When the child
// could not become that user or did not end normally, the text says so, starting
// with "child: ", so a comparison with the expected text fails with the reason.
// The child ends with _exit: this process's exit handlers are not its to run.
std::string RunAsUser(uid_t uid, gid_t gid, const std::function<std::string()>& body);

}  // namespace kxtest

// The X display of the test run, for tests that drive a program's windows.
namespace kxtest::x11 {
// Waits until a mapped top-level window with this title exists; 0 on timeout.
unsigned long WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
// Asks the window to close, as a window manager's close button does.
bool RequestClose(unsigned long window);
// Cuts the display connection of the window's program, as xkill does.
bool KillClient(unsigned long window);
// Sends a key press and release (an X keysym, such as XK_F5) to the window.
bool SendKey(unsigned long window, unsigned long keysym);
// Saves a screenshot of the whole screen as PNG (through ImageMagick's import).
bool Screenshot(const std::string& png_path);
}  // namespace kxtest::x11
