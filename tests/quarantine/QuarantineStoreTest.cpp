// The quarantine store: what goes in comes back byte for byte, with its mode and
// times; nothing is ever lost or doubled, whatever step of a move a crash cuts; a
// damaged index is set aside and made anew from the items; folders that are not
// the user's own are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "QuarantineStore.h"
#include "TestSupport.h"

namespace {

using kx::quarantine::Expected;
using kx::quarantine::Item;
using kx::quarantine::MoveResult;
using kx::quarantine::MoveStep;
using kx::quarantine::RestoreResult;
using HistoryRun = kx::quarantine::Run;
using kx::quarantine::RunRow;
using kx::quarantine::Store;

// True only when the shell command exits with status 0; the tests use it to set up folders in one
// step and assert on the result.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Bytes no text tool would keep: NULs, high bytes, and a distinctive run that must
// not appear in the store as it is.
std::string Content(std::size_t size, unsigned seed) {
  // The output starts with a fixed 45-character text marker, so the first 40 bytes of any content
  // of more than 40 bytes are always the same known run that the store must not hold in plain
  // form.
  std::string bytes = "MZ-distinctive-marker-of-the-original-content\0\xff\xfe", tail;
  // The seed is mixed into the 32-bit state, so each seed gives a different tail; the arithmetic
  // wraps modulo 2^32 by design of std::uint32_t.
  std::uint32_t x = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    // Linear congruential step; the top 8 bits of each new state become the next byte, so NULs and
    // bytes above 0x7f turn up throughout.
    x = x * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>(x >> 24));
  }
  // Cuts back to the asked size, so sizes below 45 give only a prefix of the marker, and size 0
  // gives an empty string.
  bytes.resize(size);
  return bytes;
}

// Builds the identity a caller would have checked before asking for a move; Move compares the file
// against it at move time.
Expected ExpectedOf(const std::string& path) {
  Expected expected;
  const std::optional<kx::FileStamp> stamp = kx::StampAt(AT_FDCWD, path, false);
  // If the path cannot be stamped, the default file stamp is left in place and the move is
  // expected to report the mismatch.
  if (stamp) expected.file = *stamp;
  expected.check_birth = false;
  return expected;
}

// lstat, so a symbolic link is described itself; on failure the zero-initialised struct comes
// back, with mode, owner and times all 0.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// A dangling symbolic link still counts as existing, which the link case of the moved-file test
// relies on.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

class Quarantine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own fresh root; the store folder is not created here, so every Open
    // starts from a path that does not exist yet.
    root_ = kxtest::MakeTempDir("q");
    store_dir_ = root_ + "/store";
    files_ = root_ + "/files";
    ASSERT_EQ(mkdir(files_.c_str(), 0755), 0);
  }

  std::unique_ptr<Store> OpenStore() {
    std::string message;
    std::unique_ptr<Store> store = Store::Open(store_dir_, &message);
    // EXPECT rather than ASSERT, so a failed open returns null with the message logged; each
    // caller then stops on its own ASSERT_TRUE.
    EXPECT_TRUE(store) << message;
    return store;
  }

  // Writes a file with the given mode and times (nanoseconds included).
  std::string Put(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    // `relative` is taken under files_, never under the store, so originals and stored items never
    // share a folder.
    const std::string path = files_ + "/" + relative;
    kxtest::WriteFile(path, bytes);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    // Access time first, then modification time; the odd nanosecond parts make any rounding to
    // whole seconds show up in the comparisons.
    const struct timespec times[2] = {{1500000000, 123456789}, {1600000000, 987654321}};
    // AT_SYMLINK_NOFOLLOW sets the times on the path itself, which is a regular file here.
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return path;
  }

  // Run id 7 is a marker that the first test reads back from the item.
  std::int64_t MoveIn(Store& store, const std::string& path, const std::string& threat = "Eicar-Test-Signature") {
    std::int64_t id = 0;
    int error = 0;
    // On failure the test goes on with id 0, and the later Find or Restore on that id fails
    // visibly.
    EXPECT_EQ(store.Move(path, ExpectedOf(path), threat, 7, &id, &error), MoveResult::Moved) << path << ": " << error;
    return id;
  }

  // Items moved in, the index damaged by `damage` (given the database's bytes),
  // then the store opened again.
  void DamagedIndexCase(const std::function<std::string(const std::string&)>& damage);

  // Names inside the store's items folder; comparing their count with Items() shows that no stray
  // or temporary copy is left.
  std::set<std::string> ItemFiles() const { return kxtest::DirectoryEntries(store_dir_ + "/items"); }

  std::string root_, store_dir_, files_;
};

TEST_F(Quarantine, MovedFilesComeBackByteForByteWithModeAndTimes) {
  struct Case {
    mode_t mode;
    std::size_t size;
  };
  // Set-user-ID and set-group-ID do not come back: a restored file gets no powers.
  const Case cases[] = {{0644, 0}, {0600, 1}, {04755, 70000}, {02750, 200001}, {06777, 4096}};
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.size));
    const std::string bytes = Content(c.size, ++n);
    const std::string path = Put("f" + std::to_string(n), bytes, c.mode);
    // Changing the owner needs root; the owner and group numbers are arbitrary and only have to
    // survive the round trip.
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    const struct stat before = StatOf(path);
    const std::int64_t id = MoveIn(*store, path);
    EXPECT_FALSE(Exists(path));
    const std::optional<Item> item = store->Find(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->original_path, path);
    EXPECT_EQ(item->threat, "Eicar-Test-Signature");
    EXPECT_EQ(item->size, static_cast<std::int64_t>(c.size));
    // st_mode includes the file-type bits, so the item keeps the whole mode word, not only the
    // permissions.
    EXPECT_EQ(item->mode, before.st_mode);
    EXPECT_EQ(item->run_id, 7);
    EXPECT_EQ(item->sha256.size(), 64u);
    // The store's file is private and shows nothing of the content.
    const std::string stored_name = store_dir_ + "/items/" + std::to_string(id) + ".kxq";
    // Only the permission bits are compared; the item file must be readable and writable by its
    // owner alone.
    EXPECT_EQ(StatOf(stored_name).st_mode & 07777, 0600u);
    // Sizes 0 and 1 are skipped, because a prefix of 40 bytes exists only in longer content.
    if (c.size > 40) {
      EXPECT_EQ(kxtest::ReadFile(stored_name).find(bytes.substr(0, 40)), std::string::npos);
    }

    int error = 0;
    // An empty target means the original path.
    ASSERT_EQ(store->Restore(id, "", &error), RestoreResult::Restored) << error;
    // Looked at before it is read: a read may set its access time.
    const struct stat after = StatOf(path);
    EXPECT_EQ(kxtest::ReadFile(path), bytes);
    // For 06777 this expects 0100777: the file-type and permission bits stay, and only set-user-ID
    // and set-group-ID are cleared.
    EXPECT_EQ(after.st_mode, before.st_mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    // Given back, it leaves the store.
    EXPECT_FALSE(store->Find(id));
    // Restoring removes both the record and the item file.
    EXPECT_TRUE(ItemFiles().empty());
  }
}

TEST_F(Quarantine, RestoreReplacesNothingAndRefusesTamperedContent) {
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  const std::string bytes = Content(10000, 3);
  const std::string path = Put("taken.com", bytes);
  const std::int64_t id = MoveIn(*store, path);
  // A new file takes the original name after the move, so the restore to the original place has to
  // refuse rather than overwrite.
  kxtest::WriteFile(path, "a new file took the name\n");
  int error = 0;
  EXPECT_EQ(store->Restore(id, "", &error), RestoreResult::Exists);
  EXPECT_EQ(kxtest::ReadFile(path), "a new file took the name\n");
  // The refused restore left no second file, not even a temporary one.
  EXPECT_EQ(kxtest::DirectoryEntries(files_), (std::set<std::string>{"taken.com"}));
  ASSERT_TRUE(store->Find(id));
  // Elsewhere it goes back.
  EXPECT_EQ(store->Restore(id, files_ + "/taken (restored).com", &error), RestoreResult::Restored) << error;
  EXPECT_EQ(kxtest::ReadFile(files_ + "/taken (restored).com"), bytes);
  EXPECT_EQ(kxtest::ReadFile(path), "a new file took the name\n");

  // One byte of the stored content changed: nothing comes back, nothing is left.
  const std::string other = Put("tampered.com", bytes);
  const std::int64_t second = MoveIn(*store, other);
  const std::string item_file = store_dir_ + "/items/" + std::to_string(second) + ".kxq";
  std::string stored = kxtest::ReadFile(item_file);
  // Flips the low bit of byte 5016 of the item file, well inside the area that holds the 10000
  // bytes of content, so the stored hash no longer matches.
  stored[16 + 5000] = static_cast<char>(stored[16 + 5000] ^ 1);
  kxtest::WriteFile(item_file, stored);
  EXPECT_EQ(store->Restore(second, "", &error), RestoreResult::Damaged);
  EXPECT_FALSE(Exists(other));
  EXPECT_EQ(kxtest::DirectoryEntries(files_), (std::set<std::string>{"taken.com", "taken (restored).com"}));
  // A damaged item is kept for inspection rather than dropped.
  EXPECT_TRUE(store->Find(second));
  // No id this high has been issued in this test, so the restore must report that the item does
  // not exist.
  EXPECT_EQ(store->Restore(9999, "", &error), RestoreResult::NoSuchItem);
}

TEST_F(Quarantine, HostileNamesAndNameTwinsAllComeBack) {
  // The names hold blanks, commas, quotes, line breaks, tabs, bytes that are not valid UTF-8, a
  // leading dash, and words that look like scan statuses, so any quoting or line-based parsing of
  // paths would show.
  const std::vector<std::string> names = {
      "with blanks .com", "comma, and more", "quote \" and ' both", "new\nline",  "non-utf8-\xff\xfe\x80",
      "infected with",    "Ok",              " - deleted!",         "moved to quarantine!", "-dash", "tab\there"};
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  std::vector<std::pair<std::int64_t, std::string>> moved;
  unsigned n = 0;
  for (const std::string& name : names) {
    // The folder named so too, and the same name in two folders.
    for (const std::string& folder : {name, std::string("second")}) {
      // n runs across both loops, so each of the 22 files gets its own size (334 upward) and its
      // own seed.
      ++n;
      const std::string bytes = Content(333 + n, n);
      const std::string path = Put(folder + "/" + name, bytes);
      // The threat name carries a comma, quotes and a line break too, and must come back exactly.
      const std::int64_t id = MoveIn(*store, path, "Threat, \"named\"\n" + name);
      moved.emplace_back(id, bytes);
      ASSERT_EQ(store->Find(id)->original_path, path);
      ASSERT_EQ(store->Find(id)->threat, "Threat, \"named\"\n" + name);
    }
  }
  // The same path twice: both kept.
  const std::string twice = files_ + "/second/" + names[0];
  const std::string again = Content(50, 99);
  // A second move from the same original path must make a new item, not replace the older one.
  const std::int64_t twin = MoveIn(*store, Put("second/" + names[0], again));
  EXPECT_EQ(store->Items().size(), moved.size() + 1);
  EXPECT_EQ(ItemFiles().size(), moved.size() + 1);
  // Restoring in the order moved puts the older file back at `twice` first, so the newer twin then
  // finds its name taken.
  for (const auto& [id, bytes] : moved) {
    const std::string path = store->Find(id)->original_path;
    int error = 0;
    ASSERT_EQ(store->Restore(id, "", &error), RestoreResult::Restored) << path << ": " << error;
    EXPECT_EQ(kxtest::ReadFile(path), bytes) << path;
  }
  int error = 0;
  EXPECT_EQ(store->Restore(twin, "", &error), RestoreResult::Exists);
  // The " (2)" path is free, so the twin goes back there.
  ASSERT_EQ(store->Restore(twin, twice + " (2)", &error), RestoreResult::Restored);
  EXPECT_EQ(kxtest::ReadFile(twice + " (2)"), again);
  EXPECT_TRUE(store->Items().empty());
}

TEST_F(Quarantine, ItemsAreListedNewestFirst) {
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(MoveIn(*store, Put("n" + std::to_string(i), Content(10, i))));
  std::vector<std::int64_t> listed;
  for (const Item& item : store->Items()) listed.push_back(item.id);
  // Each new move must get an id above the last; the list puts the newest first.
  EXPECT_EQ(listed, (std::vector<std::int64_t>{ids[3], ids[2], ids[1], ids[0]}));
}

TEST_F(Quarantine, MovesFromAnotherFileSystem) {
  const std::string mount_point = root_ + "/other-fs";
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  // Mounting needs root; tmpfs puts the original on a different device from the store, so the move
  // cannot be a rename and has to copy and then remove.
  ASSERT_EQ(mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  const std::string path = mount_point + "/on tmpfs.exe";
  const std::string bytes = Content(300000, 5);
  kxtest::WriteFile(path, bytes);
  // Guards the premise: if both were on one device, the test would not exercise the cross-device
  // path.
  ASSERT_NE(StatOf(path).st_dev, StatOf(store_dir_).st_dev);
  const std::int64_t id = MoveIn(*store, path);
  EXPECT_FALSE(Exists(path));
  int error = 0;
  EXPECT_EQ(store->Restore(id, "", &error), RestoreResult::Restored) << error;
  EXPECT_EQ(kxtest::ReadFile(path), bytes);
  // The store is closed before the lazy unmount, so nothing of it still refers to the mounted
  // folder.
  store.reset();
  umount2(mount_point.c_str(), MNT_DETACH);
}

// The window and a scanner have the store open at once, each moving files: every
// move gets its own item, and each sees the other's.
TEST_F(Quarantine, TwoProcessesShareTheStore) {
  std::unique_ptr<Store> window = OpenStore();
  ASSERT_TRUE(window);
  // Each process moves its own 25 of the 50 files, so the two never race for the same path.
  constexpr int kEach = 25;
  std::vector<std::string> contents;
  for (int i = 0; i < 2 * kEach; ++i) {
    contents.push_back(Content(2000 + i, 200 + i));
    Put("shared " + std::to_string(i), contents.back());
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens a Store of its own instead of using the parent's object copied by fork.
  if (child == 0) {
    std::unique_ptr<Store> scanner = Store::Open(store_dir_, nullptr);
    int moved = 0;
    // If Open failed, the loop does not run, moved stays 0 and the exit status reports the
    // failure.
    for (int i = kEach; scanner && i < 2 * kEach; ++i) {
      const std::string path = files_ + "/shared " + std::to_string(i);
      std::int64_t id = 0;
      int error = 0;
      moved += scanner->Move(path, ExpectedOf(path), "Scanner's", 0, &id, &error) == MoveResult::Moved;
    }
    // _exit skips the test framework's exit handlers in the child, so only the parent reports
    // results; status 0 means all 25 moves succeeded.
    _exit(moved == kEach ? 0 : 1);
  }
  // Runs while the child is moving, so the two processes add to the store at the same time.
  for (int i = 0; i < kEach; ++i) MoveIn(*window, files_ + "/shared " + std::to_string(i));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<Item> items = window->Items();
  ASSERT_EQ(items.size(), 2u * kEach);
  std::set<std::int64_t> ids;
  for (const Item& item : items) ids.insert(item.id);
  // Ids must be unique across both processes, or one move would have overwritten the other's
  // record.
  EXPECT_EQ(ids.size(), items.size());
  EXPECT_EQ(ItemFiles().size(), items.size());
  for (const Item& item : items) {
    int error = 0;
    ASSERT_EQ(window->Restore(item.id, "", &error), RestoreResult::Restored) << item.original_path;
  }
  // Every file comes back with the content of its own index, so no item's bytes were mixed up with
  // another's.
  for (int i = 0; i < 2 * kEach; ++i) EXPECT_EQ(kxtest::ReadFile(files_ + "/shared " + std::to_string(i)), contents[i]);
}

// A crash after each step of a move leaves the file in exactly one place: where it
// was, or in the store under a record; the next Open settles which.
TEST_F(Quarantine, AKillAtAnyStepLosesAndDoublesNothing) {
  struct Case {
    MoveStep step;
    bool in_store;
  };
  // A kill after Recorded or Copied must leave the original in place, and the next Open drops the
  // record and any partial copy. From Stored on, the item is kept and the original must be gone,
  // removed by Open if the crash came before the move removed it.
  const Case cases[] = {{MoveStep::Recorded, false},
                        {MoveStep::Copied, false},
                        {MoveStep::Stored, true},
                        {MoveStep::OriginalRemoved, true},
                        {MoveStep::Done, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(c.step)));
    // n is read here before being incremented on the next line, so the first case uses size 100000
    // and seed 40, and the file name counts from 1.
    const std::string bytes = Content(100000 + n, 40 + n);
    const std::string path = Put("victim " + std::to_string(++n) + ".com", bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<Store> store = Store::Open(store_dir_, nullptr);
      // Exit codes tell the cases apart: 0 means the child was stopped at the chosen step, 3 means
      // the open failed, 4 means Move returned without reaching that step.
      if (!store) _exit(3);
      const MoveStep at = c.step;
      store->OnStep([at](MoveStep step) {
        // _exit ends the process on the spot, with no destructors or cleanup, which is as close to
        // a crash as a test can make.
        if (step == at) _exit(0);
      });
      std::int64_t id = 0;
      int error = 0;
      store->Move(path, ExpectedOf(path), "Eicar-Test-Signature", 0, &id, &error);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only status 0 proves the kill landed at the intended step; any other status makes the rest
    // of the case meaningless.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // This Open is the one that must settle the half-done move.
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    const std::vector<Item> items = store->Items();
    EXPECT_EQ(Exists(path), !c.in_store);
    EXPECT_EQ(items.size(), c.in_store ? 1u : 0u);
    // No copy, temporary or not, beside the items listed.
    EXPECT_EQ(ItemFiles().size(), items.size());
    // The size check guards the indexing when the EXPECT above has already failed.
    if (c.in_store && items.size() == 1) {
      int error = 0;
      EXPECT_EQ(items[0].original_path, path);
      ASSERT_EQ(store->Restore(items[0].id, "", &error), RestoreResult::Restored) << error;
    }
    // In every case the original content ends up at its path, restored from the store or never
    // moved.
    EXPECT_EQ(kxtest::ReadFile(path), bytes);
    // Clears the path so that the next case starts with no leftover file.
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

TEST_F(Quarantine, ADamagedIndexIsSetAsideAndMadeAnewFromTheItems) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
  };
  const Case cases[] = {
      {"no database at all",
       [](const std::string&) { return std::string(4096, '\x5a') + "not a database at all"; }},
      // A database's own header, with its pages (the schema's among them) garbled.
      {"garbled pages",
       [](const std::string& database) {
         std::string bytes = database;
         // Keeps the first 100 bytes and XORs every later byte with 0x5a, so the file still starts
         // like a database but its pages cannot be read.
         for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
         return bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no store and an empty files folder, so items left by the previous case
    // cannot mix in.
    ASSERT_TRUE(Shell("rm -rf '" + store_dir_ + "' '" + files_ + "' && mkdir '" + files_ + "'"));
    DamagedIndexCase(c.damage);
  }
}

// ASSERTs here return only from this helper, so a failure in one damage case does not stop the
// next one from running.
void Quarantine::DamagedIndexCase(const std::function<std::string(const std::string&)>& damage) {
  std::vector<Item> before;
  std::vector<std::string> contents;
  {
    // The store is scoped to this block, so it is closed before its database file is read and
    // overwritten below.
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    for (const std::string name : {"one, \"two\".com", "non-utf8-\xff.exe"}) {
      // The two contents are 5000 and 5001 bytes long, with seeds 60 and 61.
      contents.push_back(Content(5000 + contents.size(), 60 + contents.size()));
      MoveIn(*store, Put(name, contents.back()), "Threat of " + name);
    }
    // Items() is newest first, so before[0] is the second name moved and before[1] the first.
    before = store->Items();
  }
  const std::string database = kxtest::ReadFile(store_dir_ + "/korvex.db");
  // Ensures there are bytes past the first 100 for the garbling case to change.
  ASSERT_GT(database.size(), 100u);
  const std::string damaged = damage(database);
  kxtest::WriteFile(store_dir_ + "/korvex.db", damaged);
  std::string message;
  std::unique_ptr<Store> store = Store::Open(store_dir_, &message);
  ASSERT_TRUE(store) << message;
  // Open must succeed despite the damage, and its message must say that the old index was set
  // aside.
  EXPECT_NE(message.find("set aside"), std::string::npos) << message;
  int aside = 0;
  for (const std::string& name : kxtest::DirectoryEntries(store_dir_))
    if (name.rfind("korvex.db.damaged-", 0) == 0) {
      ++aside;
      EXPECT_NE(message.find(name), std::string::npos) << message;
      // Set aside as it was, for whoever wants to look into it.
      EXPECT_EQ(kxtest::ReadFile(store_dir_ + "/" + name), damaged);
    }
  // Exactly one copy is set aside, so Open did not keep renaming it.
  EXPECT_EQ(aside, 1);
  const std::vector<Item> after = store->Items();
  // Every field compared here has to be rebuilt from the item files alone, since the index that
  // held them is gone.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].original_path, before[i].original_path);
    EXPECT_EQ(after[i].threat, before[i].threat);
    EXPECT_EQ(after[i].sha256, before[i].sha256);
    EXPECT_EQ(after[i].mode, before[i].mode);
    EXPECT_EQ(after[i].mtime_nsec, before[i].mtime_nsec);
    EXPECT_EQ(after[i].quarantined_at, before[i].quarantined_at);
  }
  for (const Item& item : after) {
    int error = 0;
    ASSERT_EQ(store->Restore(item.id, "", &error), RestoreResult::Restored) << error;
  }
  // Indices cross because `before` is newest first: contents[0] belongs to before[1].
  EXPECT_EQ(kxtest::ReadFile(before[1].original_path), contents[0]);
  EXPECT_EQ(kxtest::ReadFile(before[0].original_path), contents[1]);
  // A new item does not take an old one's number.
  const std::int64_t next = MoveIn(*store, Put("later.com", "later"));
  // before[0] holds the highest id issued before the damage; the rebuilt index has to keep
  // counting from there.
  EXPECT_GT(next, before[0].id);
}

TEST_F(Quarantine, AFolderThatIsNotTheUsersOwnIsRefused) {
  const std::string good = root_ + "/good";
  // A private folder that the symbolic link case points at; if Open followed the link, the store
  // would appear inside it.
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string setup;
    std::string message_part;
  };
  const std::string dir = root_ + "/refused";
  const Case cases[] = {
      {"another user's", "mkdir -m 700 '" + dir + "' && chown 65534 '" + dir + "'", "belongs to another user"},
      {"open to all", "mkdir '" + dir + "' && chmod 0777 '" + dir + "'", "open to group or others"},
      {"readable by the group", "mkdir '" + dir + "' && chmod 0750 '" + dir + "'", "open to group or others"},
      {"a symbolic link", "ln -s '" + good + "' '" + dir + "'", "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // rm -rf on the symbolic link left by the previous case removes the link, not the good folder
    // it points to.
    ASSERT_TRUE(Shell("rm -rf '" + dir + "' && " + c.setup));
    std::string message;
    EXPECT_FALSE(Store::Open(dir, &message));
    // The refusal names the folder and the reason, so the user can see which path to fix.
    EXPECT_NE(message.find(dir), std::string::npos) << message;
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    // Nothing was made in it, or through it.
    EXPECT_TRUE(kxtest::DirectoryEntries(good).empty());
  }
}

TEST_F(Quarantine, AnOrdinaryUserMovesFilesButNotOutOfAReadOnlyFolder) {
  // Under /tmp, which the user can reach (the sandbox's home is root's own).
  char pattern[] = "/tmp/kxq-user-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  // The base belongs to the unprivileged user, so the store path beneath it can be created by that
  // user alone.
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(chown(base.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
  // The lambda runs as that user and reports everything in one string, because its failures can
  // only be seen through that string.
  const std::string report = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&base]() -> std::string {
    std::string message;
    // None of this path exists yet; Open has to create the nested folders itself.
    std::unique_ptr<Store> store = Store::Open(base + "/home/.korvex/quarantine", &message);
    if (!store) return "open: " + message;
    std::string text;
    mkdir((base + "/files").c_str(), 0755);
    kxtest::WriteFile(base + "/files/mine.com", "mine");
    std::int64_t id = 0;
    int error = 0;
    const MoveResult moved = store->Move(base + "/files/mine.com", ExpectedOf(base + "/files/mine.com"), "T", 0, &id, &error);
    text += "moved " + std::to_string(moved == MoveResult::Moved) + ";";
    mkdir((base + "/ro").c_str(), 0755);
    kxtest::WriteFile(base + "/ro/kept.com", "kept");
    // Made read-only after the file is written; removing a name from a folder needs write
    // permission on the folder, which the user no longer has.
    chmod((base + "/ro").c_str(), 0555);
    const MoveResult refused = store->Move(base + "/ro/kept.com", ExpectedOf(base + "/ro/kept.com"), "T", 0, &id, &error);
    // The error number shows why the move failed, so the expected report includes the text for
    // EACCES.
    text += "read-only " + std::to_string(refused == MoveResult::Failed) + " " + std::strerror(error) + ";";
    text += "kept " + kxtest::ReadFile(base + "/ro/kept.com") + ";";
    text += "items " + std::to_string(store->Items().size()) + ";";
    // A refused move leaves no item file behind, so the count stays at the one successful move.
    text += "files " + std::to_string(kxtest::DirectoryEntries(store->Dir() + "/items").size()) + ";";
    if (store->Restore(store->Items().at(0).id, "", &error) == RestoreResult::Restored)
      text += "restored " + kxtest::ReadFile(base + "/files/mine.com");
    return text;
  });
  // to_string of a bool gives "1" or "0", so each "1" here reports a check that held.
  EXPECT_EQ(report, "moved 1;read-only 1 " + std::string(std::strerror(EACCES)) + ";kept kept;items 1;files 1;restored mine");
  const struct stat store_status = StatOf(base + "/home/.korvex/quarantine");
  EXPECT_EQ(store_status.st_uid, kxtest::kNobody);
  // The store folder that Open created is owned by the user who opened it and closed to everyone
  // else.
  EXPECT_EQ(store_status.st_mode & 07777, 0700u);
}

TEST_F(Quarantine, AFileThatIsNoLongerTheOneCheckedIsNotMoved) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    MoveResult result;
  };
  const Case cases[] = {
      {"grew", [](const std::string& path) { kxtest::WriteFile(path, Content(1001, 1)); }, MoveResult::Changed},
      {"touched",
       [](const std::string& path) {
         // Only the modification time changes (the access time is left alone), and that alone must
         // stop the move.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
         utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       MoveResult::Changed},
      {"replaced",
       [](const std::string& path) {
         const std::string aside = path + ".old";
         rename(path.c_str(), aside.c_str());
         // Same size and the same seed give the same bytes, so only the file's identity differs;
         // the store must not judge by content alone.
         kxtest::WriteFile(path, Content(1000, 1));
       },
       MoveResult::Changed},
      {"gone", [](const std::string& path) { unlink(path.c_str()); }, MoveResult::Gone},
  };
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(std::string(c.name) + ".com", Content(1000, 1));
    // The identity is taken before the change, as a scan would have seen it.
    const Expected expected = ExpectedOf(path);
    c.change(path);
    // Read after the change; a refused move must leave the file exactly as it is now.
    const std::string now = kxtest::ReadFile(path);
    std::int64_t id = 0;
    int error = 0;
    EXPECT_EQ(store->Move(path, expected, "T", 0, &id, &error), c.result);
    EXPECT_EQ(kxtest::ReadFile(path), now);
    EXPECT_TRUE(store->Items().empty());
    EXPECT_TRUE(ItemFiles().empty());
  }
  // The directory, when told, must be the one reported.
  const std::string path = Put("in another dir.com", "x");
  Expected expected = ExpectedOf(path);
  expected.dir_dev = StatOf(files_).st_dev;
  // One past the real folder's inode, so the folder reported cannot match the one that holds the
  // file.
  expected.dir_ino = StatOf(files_).st_ino + 1;
  int error = 0;
  // A null id pointer is accepted when nothing is moved.
  EXPECT_EQ(store->Move(path, expected, "T", 0, nullptr, &error), MoveResult::NotTheFile);
  EXPECT_TRUE(Exists(path));
  // A link to the file moves the file; the link stays.
  const std::string link = files_ + "/link to it";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  std::int64_t id = 0;
  // The expected identity is that of the link's target, which is what the move checks against.
  EXPECT_EQ(store->Move(link, ExpectedOf(path), "T", 0, &id, &error), MoveResult::Moved);
  EXPECT_FALSE(Exists(path));
  // The link is now dangling, and Exists uses lstat, so it still shows as present.
  EXPECT_TRUE(Exists(link));
  // The recorded original path is the target's, so a restore puts the file back where it actually
  // lived.
  EXPECT_EQ(store->Find(id)->original_path, path);
}

TEST_F(Quarantine, HistoryKeepsRunsAndRowsWithAnyNames) {
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  HistoryRun run;
  run.started = 1700000000;
  run.cure = true;
  run.mode = "Full";
  // The targets include a line break, bytes that are not UTF-8, a status-like name and an empty
  // string, and all must come back exactly, in order.
  run.targets = {"/home/a b/with, comma", "/x/new\nline", "/y/non-utf8-\xff\xfe", "/z/Ok", std::string("")};
  run.log_file = "/home/u/.korvex/logs/run 1.log";
  run.id = store->BeginRun(run);
  ASSERT_GT(run.id, 0);
  ASSERT_EQ(store->Runs().size(), 1u);
  // A run that has begun but not ended reads back as Running.
  EXPECT_EQ(store->Runs()[0].ending, HistoryRun::Ending::Running);
  run.ended = 1700000100;
  run.objects = 12;
  run.infected = 3;
  run.cured = 1;
  run.removed = 2;
  run.incomplete = 1;
  run.errors = 4;
  run.ending = HistoryRun::Ending::Failed;
  run.reason = "the scanner said \"no\"\n";
  const std::vector<RunRow> rows = {{"/x/new\nline infected with", "infected with Eicar", "Eicar", 0},
                                    {"/y/non-utf8-\xff - Ok", "moved to quarantine!", "Eicar, \"quoted\"", 42},
                                    {"", "", "", 0}};
  ASSERT_TRUE(store->EndRun(run, rows));
  HistoryRun other;
  other.started = 1800000000;
  other.mode = "Fast";
  other.id = store->BeginRun(other);
  const std::vector<HistoryRun> runs = store->Runs();
  ASSERT_EQ(runs.size(), 2u);
  // The run started later is listed first.
  EXPECT_EQ(runs[0].id, other.id);
  const HistoryRun& back = runs[1];
  EXPECT_EQ(back.id, run.id);
  EXPECT_EQ(back.started, run.started);
  EXPECT_EQ(back.ended, run.ended);
  EXPECT_TRUE(back.cure);
  EXPECT_EQ(back.mode, "Full");
  EXPECT_EQ(back.targets, run.targets);
  EXPECT_EQ(std::vector<std::int64_t>({back.objects, back.infected, back.cured, back.removed, back.incomplete, back.errors}),
            std::vector<std::int64_t>({12, 3, 1, 2, 1, 4}));
  EXPECT_EQ(back.ending, HistoryRun::Ending::Failed);
  EXPECT_EQ(back.reason, run.reason);
  EXPECT_EQ(back.log_file, run.log_file);
  const std::vector<RunRow> rows_back = store->RunRows(run.id);
  ASSERT_EQ(rows_back.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows_back[i].name, rows[i].name);
    EXPECT_EQ(rows_back[i].status, rows[i].status);
    EXPECT_EQ(rows_back[i].threat, rows[i].threat);
    EXPECT_EQ(rows_back[i].quarantine_id, rows[i].quarantine_id);
  }
  // Kept in the index across opens.
  store.reset();
  store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->RunRows(run.id).size(), 3u);
  // Forgotten after their days; a run still running is never forgotten.
  EXPECT_EQ(store->ForgetRunsOlderThan(0, 1900000000), 0);
  // The run ended at 1700000100; two days later is 1700172900, so one second before that it is
  // kept, and one second after (the next line) it is forgotten, making the count 1.
  EXPECT_EQ(store->ForgetRunsOlderThan(2, run.ended + 2 * 86400 - 1), 0);
  EXPECT_EQ(store->ForgetRunsOlderThan(2, run.ended + 2 * 86400 + 1), 1);
  ASSERT_EQ(store->Runs().size(), 1u);
  EXPECT_EQ(store->Runs()[0].id, other.id);
  // Forgetting a run also drops its rows.
  EXPECT_TRUE(store->RunRows(run.id).empty());
  // The other run has never ended, so it is still Running and survives even a cutoff far in the
  // future.
  EXPECT_EQ(store->ForgetRunsOlderThan(1, 4000000000), 0);
}

TEST_F(Quarantine, OldItemsGoAfterTheirDays) {
  std::unique_ptr<Store> store = OpenStore();
  ASSERT_TRUE(store);
  MoveIn(*store, Put("a.com", "a"));
  MoveIn(*store, Put("b.com", "b"));
  // Both items were just moved, so their quarantine time is at or near `now`.
  const std::int64_t now = std::time(nullptr);
  // Zero days removes nothing, even 400 days ahead.
  EXPECT_EQ(store->RemoveOlderThan(0, now + 400 * 86400), 0);
  EXPECT_EQ(store->RemoveOlderThan(30, now + 29 * 86400), 0);
  EXPECT_EQ(store->Items().size(), 2u);
  // 31 days after the moves both items are past 30 days; the count returned is the number removed.
  EXPECT_EQ(store->RemoveOlderThan(30, now + 31 * 86400), 2);
  EXPECT_TRUE(store->Items().empty());
  EXPECT_TRUE(ItemFiles().empty());
  // Old items are deleted, not put back at their original paths.
  EXPECT_FALSE(Exists(files_ + "/a.com"));
}

}  // namespace
