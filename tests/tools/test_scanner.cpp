// A stand-in for the scanner program, installed at /opt/korvex/korvex inside the
// test sandbox. It records how it was started and plays a script of output.
//
// Record (directory /opt/korvex/record/): "argv" (one argument per line), "targets"
// and "settings" (copies of the files named by -@+ and -ini=), "usr1" (written when
// SIGUSR1 arrives), "pid", "pids" (every run's pid, one a line), "pgid" (its process
// group), "sigign" and "sigblk" (the ignored and blocked signal masks it started
// with, as /proc shows them), "child-pid" (see child).
//
// Script (/opt/korvex/script, one command per line; missing script = no output):
//   out TEXT        queue TEXT and a newline
//   part TEXT       queue TEXT without a newline (half a line)
//   long N TEXT     queue TEXT, N times "X" and a newline
//   chunk           write what is queued in one write
//   err TEXT        write TEXT and a newline on standard error
//   sleep MS        pause
//   wait-file PATH  pause until PATH exists (at most 30 s)
//   ignore-usr1     keep running when SIGUSR1 arrives (it is still recorded)
//   flood N         write N lines "/win/flood/fI - Ok" as fast as possible
//   child writes    start a child that writes a line "/win/child - Ok" every
//                   millisecond for ever, taking no notice of failed writes
//   child sleeps    start a child that only sleeps for ever
//   child floods MS start a child in a session of its own that writes reports of
//                   infected files as fast as it can for MS milliseconds
//   signal N        end by signal N (at its default disposition)
//   exit CODE       end now with CODE
// Whatever is queued at the end of the script is written before the program ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::string kRecord = "/opt/korvex/record/";
volatile sig_atomic_t ignore_usr1 = 0;

void OnUsr1(int) {
  const int fd = open("/opt/korvex/record/usr1", O_CREAT | O_WRONLY | O_APPEND, 0644);
  if (fd >= 0) {
    (void)!write(fd, "usr1\n", 5);
    close(fd);
  }
  if (!ignore_usr1) _exit(0);
}

void WriteAll(const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = write(1, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string StatusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return "";
}

void StartChild(const std::string& mode, int milliseconds) {
  const pid_t pid = fork();
  if (pid != 0) {
    std::ofstream(kRecord + "child-pid") << pid << '\n';
    return;
  }
  if (mode == "writes") {
    const std::string line = "/win/child - Ok\n";
    for (;;) {
      if (write(1, line.data(), line.size()) < 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (mode == "floods") {
    setsid();
    // Reports of infected files: each costs the reader a row, so the reader falls
    // behind.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (long n = 0; std::chrono::steady_clock::now() < end;) {
      std::string block;
      for (int i = 0; i < 1000; ++i, ++n) block += "/win/flood/d" + std::to_string(n) + " infected with Flood\n";
      if (write(1, block.data(), block.size()) < 0) break;
    }
    _exit(0);
  }
  for (;;) pause();
}

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGUSR1, OnUsr1);
  mkdir(kRecord.c_str(), 0755);
  {
    std::ofstream args(kRecord + "argv");
    for (int i = 0; i < argc; ++i) args << argv[i] << '\n';
    std::ofstream(kRecord + "pid") << getpid() << '\n';
    std::ofstream(kRecord + "pids", std::ios::app) << getpid() << '\n';
    std::ofstream(kRecord + "pgid") << getpgrp() << '\n';
    std::ofstream(kRecord + "sigign") << StatusField("SigIgn") << '\n';
    std::ofstream(kRecord + "sigblk") << StatusField("SigBlk") << '\n';
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-@+", 0) == 0) Copy(arg.substr(3), kRecord + "targets");
    if (arg.rfind("-ini=", 0) == 0) Copy(arg.substr(5), kRecord + "settings");
  }

  std::ifstream script("/opt/korvex/script");
  std::string queued;
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "out") {
      queued += line.size() > 4 ? line.substr(4) : "";
      queued += '\n';
    } else if (command == "part") {
      queued += line.size() > 5 ? line.substr(5) : "";
    } else if (command == "long") {
      std::size_t count = 0;
      words >> count;
      std::string text;
      std::getline(words, text);
      queued += text.empty() ? text : text.substr(1);
      queued.append(count, 'X');
      queued += '\n';
    } else if (command == "err") {
      const std::string text = (line.size() > 4 ? line.substr(4) : "") + "\n";
      if (write(2, text.data(), text.size()) < 0) return 3;
    } else if (command == "wait-file") {
      std::string path;
      words >> path;
      for (int i = 0; i < 3000 && access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (command == "child") {
      std::string mode;
      int ms = 0;
      words >> mode >> ms;
      StartChild(mode, ms);
    } else if (command == "signal") {
      int number = 0;
      words >> number;
      WriteAll(queued);
      signal(number, SIG_DFL);
      kill(getpid(), number);
      return 4;
    } else if (command == "chunk") {
      WriteAll(queued);
      queued.clear();
    } else if (command == "sleep") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (command == "ignore-usr1") {
      ignore_usr1 = 1;
    } else if (command == "flood") {
      long count = 0;
      words >> count;
      std::string block;
      for (long i = 0; i < count; ++i) {
        block += "/win/flood/f" + std::to_string(i) + " - Ok\n";
        if (block.size() > 60000) {
          WriteAll(block);
          block.clear();
        }
      }
      WriteAll(block);
    } else if (command == "exit") {
      int code = 0;
      words >> code;
      WriteAll(queued);
      return code;
    }
  }
  WriteAll(queued);
  return 0;
}
