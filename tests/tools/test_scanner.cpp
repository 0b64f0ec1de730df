// A stand-in for the scanner program, installed at /opt/korvex/korvex inside the
// test sandbox. It records how it was started and plays a script of output.
//
// Record (directory /opt/korvex/record/): "argv" (one argument per line), "targets"
// and "settings" (copies of the files named by -@+ and -ini=), "usr1" (written when
// SIGUSR1 arrives), "pid".
//
// Script (/opt/korvex/script, one command per line; missing script = no output):
//   out TEXT        queue TEXT and a newline
//   part TEXT       queue TEXT without a newline (half a line)
//   chunk           write what is queued in one write
//   sleep MS        pause
//   ignore-usr1     keep running when SIGUSR1 arrives (it is still recorded)
//   flood N         write N lines "/win/flood/fI - Ok" as fast as possible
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
