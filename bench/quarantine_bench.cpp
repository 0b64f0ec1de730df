// Cost of the quarantine with many items: moving 10,000 small files into a store,
// then opening the store (which looks over every item file for what a crash left)
// and listing its items newest first, as the window does each time it shows them.
// Writes only into a fresh directory of its own, under the given one (default: the
// system's temporary directory):
//   bench/quarantine_bench [DIR] [COUNT]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QuarantineStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool WriteSmallFile(const std::string& path, int i) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "small file %d, a few hundred bytes of it\n", i);
  for (int line = 0; line < 8; ++line) std::fprintf(file, "%d line %d of filler text for the bench\n", i, line);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string parent = argc > 1 ? argv[1] : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
  const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::string root = parent + "/quarantine-bench-XXXXXX";
  if (mkdtemp(root.data()) == nullptr || count <= 0) {
    std::fprintf(stderr, "quarantine_bench: cannot make a directory under %s\n", parent.c_str());
    return 2;
  }
  const std::string files = root + "/files";
  const std::string store_dir = root + "/store";
  mkdir(files.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    if (!WriteSmallFile(files + "/file" + std::to_string(i) + ".com", i)) {
      std::fprintf(stderr, "quarantine_bench: cannot write the files\n");
      return 2;
    }
  }
  std::string message;
  {
    std::unique_ptr<kx::quarantine::Store> store = kx::quarantine::Store::Open(store_dir, &message);
    if (!store) {
      std::fprintf(stderr, "quarantine_bench: %s\n", message.c_str());
      return 2;
    }
    const auto start = Clock::now();
    int moved = 0;
    for (int i = 0; i < count; ++i) {
      const std::string path = files + "/file" + std::to_string(i) + ".com";
      kx::quarantine::Expected expected;
      if (const std::optional<kx::FileStamp> stamp = kx::StampAt(AT_FDCWD, path, false)) expected.file = *stamp;
      expected.check_birth = false;
      std::int64_t id = 0;
      int error = 0;
      if (store->Move(path, expected, "Bench-Signature", 1, &id, &error) == kx::quarantine::MoveResult::Moved) ++moved;
    }
    const double took = Seconds(start);
    std::printf("move:  %d of %d files in %.2f s (%.2f ms a file, each synced)\n", moved, count, took,
                1000 * took / count);
  }
  for (int round = 1; round <= 3; ++round) {
    auto start = Clock::now();
    std::unique_ptr<kx::quarantine::Store> store = kx::quarantine::Store::Open(store_dir, &message);
    const double open_took = Seconds(start);
    if (!store) {
      std::fprintf(stderr, "quarantine_bench: %s\n", message.c_str());
      return 2;
    }
    start = Clock::now();
    const std::size_t items = store->Items().size();
    const double list_took = Seconds(start);
    std::printf("round %d: Open %.1f ms, Items() %.1f ms for %zu items\n", round, 1000 * open_took,
                1000 * list_took, items);
  }
  const std::string command = "rm -rf '" + root + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
