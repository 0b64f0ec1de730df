/*
 * Keeps quarantined files in a private folder: each item is an encoded copy under items/ plus a
 * row in an SQLite index, which also holds the history of scan runs. A move goes through the
 * states begun, stored and done: the row is written first, the copy is written under a temporary
 * name, read back and verified, renamed into place and marked stored, and only then is the
 * original unlinked and the row marked done. Open takes a lock on the folder, and a process that
 * holds it alone runs Recover, which rebuilds rows from item files and finishes or undoes, by
 * state, every move a crash left. Every public method works on the one State under its recursive
 * mutex.
 */
#include "QuarantineStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gi18n.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "Database.h"
#include "FileTrust.h"
#include "ItemFile.h"

namespace kx::quarantine {

namespace {

constexpr const char* kDatabase = "korvex.db";
constexpr const char* kLockFile = "korvex.lock";
constexpr const char* kItemsDir = "items";
constexpr const char* kItemSuffix = ".kxq";
constexpr const char* kTempSuffix = ".kxq.tmp";
// 64 KiB, the buffer size for copying, verifying and decoding.
constexpr std::size_t kChunk = 1u << 16;
// Seconds in a day, for the age limits of items and of runs.
constexpr std::int64_t kDay = 24 * 60 * 60;

// The values of the items table's state column; a row only goes forward through them or is
// deleted, and only done rows are listed, found, restored or removed.
enum State : int { kBegun = 0, kStored = 1, kDone = 2 };

// Owns one descriptor and closes it on destruction or Reset; a move hands the descriptor over and
// leaves the source at -1, and copying is forbidden so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes the held descriptor before taking the new one; Reset() with no argument just closes.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Loops over short writes and retries EINTR; true only when all `size` bytes went out.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 sets no errno; EIO is set so callers that report errno report something.
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to `size` bytes; -1 on an error.
ssize_t ReadSome(int fd, char* data, std::size_t size) {
  // Retries EINTR only; 0 is end of file and -1 leaves errno set.
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// A message in the window's language (the scanner has no catalogue and keeps the
// English): the format from the catalogue, the values as they are.
std::string Text(const char* format, const std::string& one, const std::string& two = std::string(),
                 const std::string& three = std::string()) {
  // Three values are always passed; a format uses as many of them as it names, in order.
  gchar* text = g_strdup_printf(format, one.c_str(), two.c_str(), three.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

// Item 42 lives as "42.kxq" and, while its copy is being written, as "42.kxq.tmp".
std::string ItemName(std::int64_t id) { return std::to_string(id) + kItemSuffix; }
std::string TempName(std::int64_t id) { return std::to_string(id) + kTempSuffix; }

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t size = std::strlen(suffix);
  return text.size() >= size && text.compare(text.size() - size, size, suffix) == 0;
}

// The id of "N.kxq" or "N.kxq.tmp"; 0 for any other name.
std::int64_t IdOfName(const std::string& name, const char* suffix) {
  // "42.kxq.tmp" does not end in ".kxq", so each call matches only its own suffix.
  if (!EndsWith(name, suffix)) return 0;
  const std::string digits = name.substr(0, name.size() - std::strlen(suffix));
  // No leading zero, so each id has one name, and at most 18 digits, so stoll cannot overflow:
  // "12.kxq" gives 12, while "012.kxq" and ".kxq" give 0.
  if (digits.empty() || digits.size() > 18 || digits[0] == '0') return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return std::stoll(digits);
}

// The directory and entry of an absolute path; false when it names no entry.
bool SplitEntry(const std::string& path, std::string* dir, std::string* entry) {
  // Only absolute paths without NUL bytes; a relative path would depend on the working folder.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  const std::string::size_type slash = path.rfind('/');
  // "/a/" ends in its slash and names no entry, as do "/a/." and "/a/..".
  if (slash + 1 == path.size()) return false;
  *entry = path.substr(slash + 1);
  if (*entry == "." || *entry == "..") return false;
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

// Two draws of std::random_device joined into 64 bits; used for keystream seeds and for the names
// of restore files.
std::uint64_t RandomSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Lowercase hex; once GLib has given the string, the checksum takes no more data.
std::string Sha256Hex(GChecksum* checksum) { return g_checksum_get_string(checksum); }

// Identity (device, inode) and content stamp (size, modification time) must all match what was
// checked before.
bool SameFile(const FileStamp& now, const Expected& expected) {
  const FileStamp& want = expected.file;
  if (now.dev != want.dev || now.ino != want.ino || now.size != want.size || now.mtime_sec != want.mtime_sec ||
      now.mtime_nsec != want.mtime_nsec)
    return false;
  // Birth time counts only when the expectation asks for it, and then whether one is known as well
  // as its value.
  return !expected.check_birth || (now.birth == want.birth && now.born_sec == want.born_sec && now.born_nsec == want.born_nsec);
}

// Local time as YYYYMMDD-HHMMSS, used in the name a damaged database is set aside under.
std::string Stamp(std::time_t when) {
  char text[32];
  struct tm local;
  localtime_r(&when, &local);
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Makes a creation, rename or unlink in the folder durable; its result is not looked at.
void SyncDir(int dir_fd) { fsync(dir_fd); }

// Whether the store's directory may be used; the reason when not.
std::string RefusalOf(const std::string& dir, const struct stat& status) {
  // Works on lstat data, so a link is seen as one and refused rather than followed.
  if (S_ISLNK(status.st_mode)) return dir + " is not used: it is a symbolic link";
  if (!S_ISDIR(status.st_mode)) return dir + " is not used: it is not a folder";
  if (status.st_uid != geteuid()) return RefusalText(dir, Distrust::OtherOwner);
  // Any group or other bit, read alone included, refuses the folder: 0750 is refused, 0700
  // accepted.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return dir + " is not used: it is open to group or others";
  return std::string();
}

// Makes the folders above the store as the user's tree has them (0700).
void MakeParents(const std::string& dir) {
  // Only when the store's direct parent is missing are the folders above it made, all with 0700;
  // stat follows links, so a linked parent counts as present.
  const std::string::size_type slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string parent = dir.substr(0, slash);
  struct stat status;
  if (stat(parent.c_str(), &status) == 0) return;
  g_mkdir_with_parents(parent.c_str(), 0700);
}

}  // namespace

// Everything a Store holds. The folder and items/ are opened once, so every later file operation
// works relative to these descriptors and stays in the folders checked at Open even if their paths
// change. The database handle is closed by the destructor, and the lock descriptor keeps the flock
// for as long as the Store lives.
struct Store::State {
  std::string dir;
  Fd dir_fd;
  Fd items_fd;
  Fd lock_fd;
  sqlite3* db = nullptr;
  std::function<void(MoveStep)> hook;
  // Recursive because RemoveOlderThan calls Remove while it already holds the lock.
  std::recursive_mutex mutex;

  ~State() { sqlite3_close(db); }

  // Lets a caller follow a move step by step; without a hook the steps pass unseen.
  void Step(MoveStep step) {
    if (hook) hook(step);
  }

  // Removes the item's file and record: a move undone, or an item deleted.
  bool Forget(std::int64_t id, int* error) {
    bool ok = true;
    for (const std::string& name : {TempName(id), ItemName(id)}) {
      if (unlinkat(items_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        if (error != nullptr) *error = errno;
        ok = false;
      }
    }
    if (!ok) return false;
    // The removals are made durable before the row that names them goes.
    SyncDir(items_fd.get());
    Statement remove(db, "DELETE FROM items WHERE id = ?");
    if (!remove.Bind(1, id).Run()) {
      if (error != nullptr) *error = EIO;
      return false;
    }
    return true;
  }

  bool SetState(std::int64_t id, int state) {
    Statement update(db, "UPDATE items SET state = ? WHERE id = ?");
    return update.Bind(1, state).Bind(2, id).Run();
  }

  bool InsertRecord(const ItemRecord& record, int state, std::int64_t* id);
  void Recover();
  void RebuildFromItems();
  void FinishStored(std::int64_t id, const std::string& original, std::uint64_t dev, std::uint64_t ino,
                    std::int64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec);
  std::optional<Item> ReadItem(std::int64_t id, bool any_state);
};

namespace {

// The column order ItemOfRow reads by index; the two must change together.
constexpr const char* kItemColumns =
    "id, original_path, threat, quarantined_at, size, sha256, mode, uid, gid, atime_sec, atime_nsec, mtime_sec, "
    "mtime_nsec, run_id";

Item ItemOfRow(const Statement& row) {
  Item item;
  item.id = row.Int(0);
  item.original_path = row.Bytes(1);
  item.threat = row.Bytes(2);
  item.quarantined_at = row.Int(3);
  item.size = row.Int(4);
  item.sha256 = row.Bytes(5);
  item.mode = static_cast<mode_t>(row.Int(6));
  item.uid = static_cast<uid_t>(row.Int(7));
  item.gid = static_cast<gid_t>(row.Int(8));
  item.atime_sec = row.Int(9);
  item.atime_nsec = static_cast<std::uint32_t>(row.Int(10));
  item.mtime_sec = row.Int(11);
  item.mtime_nsec = static_cast<std::uint32_t>(row.Int(12));
  item.run_id = row.Int(13);
  return item;
}

}  // namespace

bool Store::State::InsertRecord(const ItemRecord& record, int state, std::int64_t* id) {
  const Item& item = record.item;
  Statement insert(db,
                   "INSERT INTO items(id, state, original_path, threat, quarantined_at, size, sha256, mode, uid, gid,"
                   " atime_sec, atime_nsec, mtime_sec, mtime_nsec, run_id, source_dev, source_ino)"
                   " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // With no positive id, parameter 1 stays unbound, so SQLite gets NULL and picks the next
  // AUTOINCREMENT id; a rebuilt row keeps its file's id this way.
  if (item.id > 0)
    insert.Bind(1, item.id);
  insert.Bind(2, state)
      .BindBlob(3, item.original_path)
      .BindBlob(4, item.threat)
      .Bind(5, item.quarantined_at)
      .Bind(6, item.size)
      .BindText(7, item.sha256)
      .Bind(8, item.mode)
      .Bind(9, item.uid)
      .Bind(10, item.gid)
      .Bind(11, item.atime_sec)
      .Bind(12, item.atime_nsec)
      .Bind(13, item.mtime_sec)
      .Bind(14, item.mtime_nsec)
      .Bind(15, item.run_id)
      .Bind(16, static_cast<std::int64_t>(record.source_dev))
      .Bind(17, static_cast<std::int64_t>(record.source_ino));
  // The id used, new or given, comes back through last_insert_rowid.
  if (!insert.Run()) return false;
  *id = sqlite3_last_insert_rowid(db);
  return true;
}

std::optional<Item> Store::State::ReadItem(std::int64_t id, bool any_state) {
  // Without any_state only done items are found, so a move still under way cannot be restored or
  // removed.
  const std::string sql = std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?" +
                          (any_state ? "" : " AND state = 2");
  Statement select(db, sql.c_str());
  if (select.Bind(1, id).Step() != SQLITE_ROW) return std::nullopt;
  return ItemOfRow(select);
}

void Store::State::FinishStored(std::int64_t id, const std::string& original, std::uint64_t dev, std::uint64_t ino,
                                std::int64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec) {
  // The copy is whole; the move ends as it would have: the original goes if it is
  // still the very file, unchanged. If it cannot go, the move is undone instead.
  std::string dir, entry;
  if (SplitEntry(original, &dir, &entry)) {
    Fd parent(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<FileStamp> now = parent.ok() ? StampAt(parent.get(), entry, false) : std::nullopt;
    // Only device, inode, size and modification time are compared, as the row keeps them; a name
    // that leads to another file, or to none, is left alone and the item still becomes done.
    if (now && now->dev == dev && now->ino == ino && now->size == size && now->mtime_sec == mtime_sec &&
        now->mtime_nsec == mtime_nsec) {
      if (unlinkat(parent.get(), entry.c_str(), 0) != 0) {
        // The copy and row go and the original stays, as if the move had never begun.
        Forget(id, nullptr);
        return;
      }
      SyncDir(parent.get());
    }
  }
  // Reached whether the original was removed or left alone; either way the copy is whole.
  SetState(id, kDone);
}

void Store::State::RebuildFromItems() {
  // The ids already in the index, so only files without a row are read.
  std::set<std::int64_t> known;
  {
    Statement ids(db, "SELECT id FROM items");
    while (ids.Step() == SQLITE_ROW) known.insert(ids.Int(0));
  }
  // A duplicate, because closedir closes the descriptor fdopendir took over and items_fd must stay
  // open.
  const int fd = dup(items_fd.get());
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> temps;
  std::vector<std::int64_t> orphans;
  // Names are only gathered while listing; unlinking and inserting come after closedir, since a
  // folder changed during readdir may or may not show the change.
  while (const struct dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (IdOfName(name, kTempSuffix) != 0) {
      temps.push_back(name);
    } else if (const std::int64_t id = IdOfName(name, kItemSuffix); id != 0 && known.count(id) == 0) {
      orphans.push_back(id);
    }
  }
  closedir(listing);
  // A copy left under its temporary name was never part of the store.
  for (const std::string& name : temps) unlinkat(items_fd.get(), name.c_str(), 0);
  // Each orphan is read from its own trailer; a file whose record names another id is not taken
  // in.
  for (const std::int64_t id : orphans) {
    Fd item(openat(items_fd.get(), ItemName(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<ItemRecord> record = item.ok() ? ReadItemTrailer(item.get()) : std::nullopt;
    // An item file that is not whole is kept as it is, for the user to look at.
    if (!record || record->item.id != id) continue;
    // The row keeps the file's id, since InsertRecord binds any positive id.
    std::int64_t inserted = 0;
    // As stored: the original may still be in place if the move was cut short.
    InsertRecord(*record, kStored, &inserted);
  }
}

// All of recovery runs in one IMMEDIATE transaction and is committed at the end. The order
// matters: rows rebuilt from files come in as stored, so the stored pass below finishes them too,
// and begun rows are forgotten before it.
void Store::State::Recover() {
  Transaction transaction(db);
  if (!transaction.ok()) return;
  // Runs inside the transaction, so rows it inserts are seen by the selects that follow.
  RebuildFromItems();
  std::vector<std::int64_t> begun;
  {
    Statement select(db, "SELECT id FROM items WHERE state = 0");
    while (select.Step() == SQLITE_ROW) begun.push_back(select.Int(0));
  }
  // A move cut short before its copy was verified: the original is still in place.
  for (const std::int64_t id : begun) Forget(id, nullptr);
  // Rows are gathered first and acted on after the select ends, since Forget and FinishStored
  // change the same table.
  struct Pending {
    std::int64_t id;
    std::string original;
    std::uint64_t dev, ino;
    std::int64_t size, mtime_sec, mtime_nsec;
  };
  std::vector<Pending> stored;
  {
    Statement select(db,
                     "SELECT id, original_path, source_dev, source_ino, size, mtime_sec, mtime_nsec FROM items WHERE"
                     " state = 1");
    while (select.Step() == SQLITE_ROW)
      stored.push_back({select.Int(0), select.Bytes(1), static_cast<std::uint64_t>(select.Int(2)),
                        static_cast<std::uint64_t>(select.Int(3)), select.Int(4), select.Int(5), select.Int(6)});
  }
  for (const Pending& item : stored) {
    struct stat status;
    // Any failure to stat the item file, not only its absence, ends in the row and any file being
    // forgotten.
    if (fstatat(items_fd.get(), ItemName(item.id).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // The copy is not there: the original is all there is.
      Forget(item.id, nullptr);
      continue;
    }
    // Unlinks the original if it is still the very file, or undoes the move if it cannot.
    FinishStored(item.id, item.original, item.dev, item.ino, item.size, item.mtime_sec, item.mtime_nsec);
  }
  // A record whose file is gone can give nothing back.
  std::vector<std::int64_t> lost;
  {
    Statement select(db, "SELECT id FROM items WHERE state = 2");
    while (select.Step() == SQLITE_ROW) {
      struct stat status;
      // Only a file known to be absent drops the row; any other error keeps it.
      if (fstatat(items_fd.get(), ItemName(select.Int(0)).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT)
        lost.push_back(select.Int(0));
    }
  }
  for (const std::int64_t id : lost) Forget(id, nullptr);
  // Rolled back by the Transaction's destructor if the commit fails.
  transaction.Commit();
}

Store::Store(std::unique_ptr<State> state) : state_(std::move(state)) {}
Store::~Store() = default;

std::unique_ptr<Store> Store::Open(const std::string& dir, std::string* message) {
  std::string ignored;
  // A caller may pass null and still get the same checks.
  if (message == nullptr) message = &ignored;
  message->clear();
  // A relative folder would depend on the working folder.
  if (dir.empty() || dir[0] != '/') {
    *message = Text(_("The quarantine folder \"%s\" is not an absolute path"), dir);
    return nullptr;
  }
  // Trailing slashes go so that "/q//" and "/q" name one store; "/" alone stays.
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  MakeParents(path);
  // An existing folder is accepted here and checked just below like a new one.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *message = Text(_("The quarantine folder %s cannot be made: %s"), path, std::strerror(errno));
    return nullptr;
  }
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    *message = Text(_("The quarantine folder %s cannot be read: %s"), path, std::strerror(errno));
    return nullptr;
  }
  if (std::string refusal = RefusalOf(path, status); !refusal.empty()) {
    *message = refusal;
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->dir = path;
  // Opened with O_NOFOLLOW and compared by device and inode with the lstat above, so the
  // descriptor is the very folder that was checked.
  state->dir_fd.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened;
  // A mismatch leaves errno at 0, in which case ESTALE is reported.
  if (!state->dir_fd.ok() || fstat(state->dir_fd.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino) {
    *message = Text(_("The quarantine folder %s cannot be opened: %s"), path, std::strerror(errno ? errno : ESTALE));
    return nullptr;
  }
  // items/ is made 0700 if missing and then held to the same checks as the store's folder.
  if (mkdirat(state->dir_fd.get(), kItemsDir, 0700) != 0 && errno != EEXIST) {
    *message = Text(_("The quarantine folder %s cannot be used: %s"), path, std::strerror(errno));
    return nullptr;
  }
  state->items_fd.Reset(openat(state->dir_fd.get(), kItemsDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!state->items_fd.ok() || fstat(state->items_fd.get(), &opened) != 0 ||
      !RefusalOf(path + "/" + kItemsDir, opened).empty()) {
    *message = Text(_("%s is not used: it is not a private folder of this user"), path + "/" + kItemsDir);
    return nullptr;
  }
  // Whoever has the store alone finishes what a crash left half done; a window and
  // a scanner that have it open at once share it.
  state->lock_fd.Reset(openat(state->dir_fd.get(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!state->lock_fd.ok()) {
    *message = Text(_("The quarantine folder %s cannot be used: %s"), path, std::strerror(errno));
    return nullptr;
  }
  // Exclusive only if no other process has the lock. Otherwise a shared lock is awaited, and since
  // a recovering process holds it exclusively until it is done, no one opens the index in the
  // middle of a recovery.
  const bool alone = flock(state->lock_fd.get(), LOCK_EX | LOCK_NB) == 0;
  if (!alone) flock(state->lock_fd.get(), LOCK_SH);

  const std::string database = path + "/" + kDatabase;
  std::string why;
  // Opening also checks the database and makes any missing tables.
  state->db = OpenDatabase(database, &why);
  if (state->db == nullptr) {
    // With others holding the store, a damaged index is only reported: setting it aside would pull
    // it from under them.
    if (!alone) {
      *message = Text(_("The quarantine's index %s cannot be opened: %s"), database, why);
      return nullptr;
    }
    // Set aside, not deleted: it may still hold the history, for someone to recover.
    const std::string aside_base = std::string(kDatabase) + ".damaged-" + Stamp(std::time(nullptr));
    std::string aside = aside_base;
    // The first free name is taken: the base, then base-2, base-3 and so on.
    for (int n = 2; faccessat(state->dir_fd.get(), aside.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0; ++n)
      aside = aside_base + "-" + std::to_string(n);
    // ENOENT means there was no database file to set aside.
    if (renameat(state->dir_fd.get(), kDatabase, state->dir_fd.get(), aside.c_str()) != 0 && errno != ENOENT) {
      *message = Text(_("The quarantine's index %s cannot be opened (%s) nor set aside: %s"), database, why,
                      std::strerror(errno));
      return nullptr;
    }
    // Its log goes with it: replayed into a new database it would make that one damaged too.
    for (const char* suffix : {"-wal", "-journal"})
      renameat(state->dir_fd.get(), (std::string(kDatabase) + suffix).c_str(), state->dir_fd.get(),
               (aside + suffix).c_str());
    // The shared-memory file only describes the log that went with the old database, so it is
    // removed, not kept.
    unlinkat(state->dir_fd.get(), (std::string(kDatabase) + "-shm").c_str(), 0);
    std::string again;
    // The new database starts empty; Recover below fills its items from the files in items/.
    state->db = OpenDatabase(database, &again);
    if (state->db == nullptr) {
      *message = Text(_("The quarantine's index %s cannot be made: %s"), database, again);
      return nullptr;
    }
    *message = Text(_("The quarantine's index %s could not be used (%s); it was set aside as %s and made anew "
                      "from the quarantined files"),
                    database, why, path + "/" + aside);
  }
  // 0600 for the database and its companions; a file that does not exist yet is skipped.
  for (const char* suffix : {"", "-wal", "-shm"}) chmod((database + suffix).c_str(), 0600);
  if (alone) {
    // Recovery runs only with the lock held alone, and then the lock drops to shared so others may
    // open the store.
    state->Recover();
    flock(state->lock_fd.get(), LOCK_SH);
  }
  return std::unique_ptr<Store>(new Store(std::move(state)));
}

const std::string& Store::Dir() const { return state_->dir; }

void Store::OnStep(std::function<void(MoveStep)> hook) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->hook = std::move(hook);
}

MoveResult Store::Move(const std::string& path, const Expected& expected, const std::string& threat,
                       std::int64_t run_id, std::int64_t* id, int* error) {
  // Held for the whole move, so one Store never runs two moves or a move and a restore at once.
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  State& s = *state_;
  int ignored_error = 0;
  if (error == nullptr) error = &ignored_error;
  *error = 0;
  std::string dir, entry;
  // A path without an entry is reported as gone.
  if (!SplitEntry(path, &dir, &entry)) {
    *error = ENOENT;
    return MoveResult::Gone;
  }
  Fd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) {
    *error = errno;
    return errno == ENOENT ? MoveResult::Gone : MoveResult::Failed;
  }
  struct stat status;
  if (fstat(dir_fd.get(), &status) != 0) {
    *error = errno;
    return MoveResult::Failed;
  }
  // Checked only when the expectation names a folder; a folder moved or replaced since then gives
  // NotTheFile.
  if ((expected.dir_dev != 0 || expected.dir_ino != 0) &&
      (status.st_dev != expected.dir_dev || status.st_ino != expected.dir_ino))
    return MoveResult::NotTheFile;
  if (fstatat(dir_fd.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return errno == ENOENT ? MoveResult::Gone : MoveResult::Failed;
  }
  std::string original = path;
  // A link is followed only when its target is the very file expected; then the real path is
  // resolved and its folder opened, and that path is what the record keeps.
  if (S_ISLNK(status.st_mode)) {
    // The link leads to the file: the file is moved, from where it really is; the
    // link stays.
    const std::optional<FileStamp> target = StampAt(dir_fd.get(), entry, true);
    if (!target || !SameFile(*target, expected)) return MoveResult::Changed;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      *error = errno;
      return MoveResult::Changed;
    }
    original = resolved;
    std::free(resolved);
    if (!SplitEntry(original, &dir, &entry)) return MoveResult::Changed;
    dir_fd.Reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.ok()) {
      *error = errno;
      return MoveResult::Changed;
    }
  }
  // Stamped without following, so the final entry itself must match the expectation.
  const std::optional<FileStamp> own = StampAt(dir_fd.get(), entry, false);
  if (!own) {
    *error = errno;
    return errno == ENOENT ? MoveResult::Gone : MoveResult::Failed;
  }
  if (!SameFile(*own, expected)) return MoveResult::Changed;
  // O_NONBLOCK keeps a FIFO put under the name from blocking the open; the type is checked on the
  // descriptor below.
  Fd source(openat(dir_fd.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!source.ok()) {
    *error = errno;
    return errno == ENOENT ? MoveResult::Gone : MoveResult::Failed;
  }
  struct stat source_status;
  if (fstat(source.get(), &source_status) != 0) {
    *error = errno;
    return MoveResult::Failed;
  }
  // A folder is refused with EISDIR; any other type that is not a regular file, with EINVAL.
  if (S_ISDIR(source_status.st_mode)) {
    *error = EISDIR;
    return MoveResult::Failed;
  }
  if (!S_ISREG(source_status.st_mode)) {
    *error = EINVAL;
    return MoveResult::Failed;
  }
  const std::optional<FileStamp> opened = StampOfDescriptor(source.get());
  // The open descriptor must be the file that was checked, not one put under the name between the
  // checks.
  if (!opened || !SameFile(*opened, expected)) return MoveResult::Changed;
  // A folder the user may not change keeps its file: nothing is copied in vain.
  if (faccessat(dir_fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    *error = errno;
    return MoveResult::Failed;
  }

  // The record is filled from the open descriptor's stat; the sha256 comes after the copy.
  ItemRecord record;
  Item& item = record.item;
  item.original_path = original;
  item.threat = threat;
  item.quarantined_at = std::time(nullptr);
  item.size = source_status.st_size;
  item.mode = source_status.st_mode;
  item.uid = source_status.st_uid;
  item.gid = source_status.st_gid;
  item.atime_sec = source_status.st_atim.tv_sec;
  item.atime_nsec = static_cast<std::uint32_t>(source_status.st_atim.tv_nsec);
  item.mtime_sec = source_status.st_mtim.tv_sec;
  item.mtime_nsec = static_cast<std::uint32_t>(source_status.st_mtim.tv_nsec);
  item.run_id = run_id;
  record.source_dev = source_status.st_dev;
  record.source_ino = source_status.st_ino;
  {
    // The row is committed as begun before any file is written, so a crash from here on leaves a
    // row that Recover forgets, with the original still in place.
    Transaction transaction(s.db);
    if (!transaction.ok() || !s.InsertRecord(record, kBegun, &item.id) || !transaction.Commit()) {
      *error = EIO;
      return MoveResult::Failed;
    }
  }
  s.Step(MoveStep::Recorded);
  // Removes the copy, under either name, and the row in a transaction of its own; the original is
  // never touched, so any failure leaves it as it was.
  auto undo = [&](MoveResult result, int number) {
    *error = number;
    Transaction transaction(s.db);
    s.Forget(item.id, nullptr);
    transaction.Commit();
    return result;
  };

  // The encoded copy, under a temporary name until it is verified.
  const std::string temp = TempName(item.id);
  // A temporary file left by an earlier try under this id is cleared, so the O_EXCL create can
  // succeed.
  unlinkat(s.items_fd.get(), temp.c_str(), 0);
  Fd copy(openat(s.items_fd.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy.ok()) return undo(MoveResult::Failed, errno);
  // A new seed for each item, so two copies of one file are encoded differently.
  const std::uint64_t seed = RandomSeed();
  const std::string header = ItemHeader(seed);
  if (!WriteAll(copy.get(), header.data(), header.size())) return undo(MoveResult::Failed, errno);
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<char> buffer(kChunk);
  std::uint64_t copied = 0;
  bool copy_failed = false;
  int copy_error = 0;
  // The hash is taken over the original's bytes before they are encoded; each chunk is encoded at
  // its offset in the content, which `copied` tracks.
  for (;;) {
    const ssize_t got = ReadSome(source.get(), buffer.data(), buffer.size());
    if (got < 0) {
      copy_failed = true;
      copy_error = errno;
      break;
    }
    if (got == 0) break;
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(buffer.data()), static_cast<gssize>(got));
    ApplyKeystream(seed, copied, buffer.data(), static_cast<std::size_t>(got));
    if (!WriteAll(copy.get(), buffer.data(), static_cast<std::size_t>(got))) {
      copy_failed = true;
      copy_error = errno;
      break;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  // Taken and freed even after a failure, so the checksum never leaks.
  item.sha256 = Sha256Hex(checksum);
  g_checksum_free(checksum);
  if (copy_failed) return undo(MoveResult::Failed, copy_error);
  // A file that grew or shrank while it was read is not the file that was checked.
  struct stat after;
  if (copied != static_cast<std::uint64_t>(item.size) || fstat(source.get(), &after) != 0 ||
      after.st_size != source_status.st_size || after.st_mtim.tv_sec != source_status.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != source_status.st_mtim.tv_nsec)
    return undo(MoveResult::Changed, 0);
  // The trailer carries the sha256 set above; the fsync makes the whole copy durable before it is
  // read back.
  const std::string trailer = ItemTrailer(record, seed, copied);
  if (!WriteAll(copy.get(), trailer.data(), trailer.size()) || fsync(copy.get()) != 0)
    return undo(MoveResult::Failed, errno);
  s.Step(MoveStep::Copied);

  // Read back as it lies on disk: the copy is the only one once the original goes.
  {
    GChecksum* verify = g_checksum_new(G_CHECKSUM_SHA256);
    std::uint64_t at = 0;
    bool read_failed = false;
    // Only the content is re-read, decoded and hashed; a read of 0 before `copied` bytes means the
    // copy is short and counts as failure.
    while (at < copied) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), copied - at));
      const ssize_t got = pread(copy.get(), buffer.data(), want, static_cast<off_t>(kItemHeaderSize + at));
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        read_failed = true;
        break;
      }
      ApplyKeystream(seed, at, buffer.data(), static_cast<std::size_t>(got));
      g_checksum_update(verify, reinterpret_cast<const guchar*>(buffer.data()), static_cast<gssize>(got));
      at += static_cast<std::uint64_t>(got);
    }
    const std::string sum = Sha256Hex(verify);
    g_checksum_free(verify);
    // The trailer must also parse back and name the same original.
    const std::optional<ItemRecord> back = ReadItemTrailer(copy.get());
    if (read_failed || sum != item.sha256 || !back || back->item.original_path != item.original_path)
      return undo(MoveResult::Failed, EIO);
  }
  // Closed before the rename; everything written is already synced.
  copy.Reset();
  // Only a verified copy takes the final name; a crash before the row becomes stored leaves a
  // begun row, and Recover forgets it together with this file.
  if (renameat(s.items_fd.get(), temp.c_str(), s.items_fd.get(), ItemName(item.id).c_str()) != 0)
    return undo(MoveResult::Failed, errno);
  SyncDir(s.items_fd.get());
  {
    Transaction transaction(s.db);
    // State and hash are set together, as the row was inserted with an empty hash.
    Statement update(s.db, "UPDATE items SET state = 1, sha256 = ? WHERE id = ?");
    if (!transaction.ok() || !update.BindText(1, item.sha256).Bind(2, item.id).Run() || !transaction.Commit())
      return undo(MoveResult::Failed, EIO);
  }
  s.Step(MoveStep::Stored);

  // The name must still lead to the file copied, unchanged, when it goes.
  const std::optional<FileStamp> still = StampAt(dir_fd.get(), entry, false);
  // An undo from here also deletes the stored copy; the original is still in place.
  if (!still || !SameFile(*still, expected) || still->size != item.size) return undo(MoveResult::Changed, 0);
  // Only after this does the copy become the one left.
  if (unlinkat(dir_fd.get(), entry.c_str(), 0) != 0) return undo(MoveResult::Failed, errno);
  SyncDir(dir_fd.get());
  s.Step(MoveStep::OriginalRemoved);
  {
    Transaction transaction(s.db);
    if (transaction.ok() && s.SetState(item.id, kDone)) transaction.Commit();
    // Should the record stay 'stored', the next Open finds the original gone and
    // marks it done: the item is safe either way.
  }
  s.Step(MoveStep::Done);
  // The id is given out only for a move that reached its end.
  if (id != nullptr) *id = item.id;
  return MoveResult::Moved;
}

// Writes the file back and, on success, forgets the item.
RestoreResult Store::Restore(std::int64_t id, const std::string& to, int* error) {
  return Decode(id, to, error, false);
}

// Writes a private copy and keeps the item.
bool Store::CopyOut(std::int64_t id, const std::string& to, int* error) {
  return Decode(id, to, error, true) == RestoreResult::Restored;
}

// Decodes into a new file in the target's folder, checks its hash, then renames it to the target
// without replacing anything. A restore also gives back owner, permissions and times and then
// forgets the item; a copy keeps neither.
RestoreResult Store::Decode(std::int64_t id, const std::string& to, int* error, bool copy_only) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  State& s = *state_;
  int ignored_error = 0;
  if (error == nullptr) error = &ignored_error;
  *error = 0;
  // Only done items; a move under way is NoSuchItem.
  const std::optional<Item> found = s.ReadItem(id, false);
  if (!found) return RestoreResult::NoSuchItem;
  const Item& item = *found;
  // An empty `to` means the place the item came from.
  const std::string target = to.empty() ? item.original_path : to;
  std::string dir, entry;
  if (!SplitEntry(target, &dir, &entry)) {
    *error = EINVAL;
    return RestoreResult::Failed;
  }
  Fd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) {
    *error = errno;
    return RestoreResult::Failed;
  }
  struct stat status;
  // Any entry under the target name, even a dangling link, is left alone and reported.
  if (fstatat(dir_fd.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return RestoreResult::Exists;
  Fd stored(openat(s.items_fd.get(), ItemName(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!stored.ok()) {
    *error = errno;
    // A done row whose file is missing cannot give anything back, so it is Damaged rather than
    // Failed.
    return errno == ENOENT ? RestoreResult::Damaged : RestoreResult::Failed;
  }
  char header[kItemHeaderSize];
  std::optional<std::uint64_t> seed;
  // A header that cannot be read whole, or that is not an item file's, is Damaged.
  if (pread(stored.get(), header, sizeof header, 0) == static_cast<ssize_t>(sizeof header))
    seed = ParseItemHeader(std::string_view(header, sizeof header));
  if (!seed) return RestoreResult::Damaged;

  // A new file beside the target, which nobody else can have opened.
  std::string temp;
  Fd out;
  // A random name in the target's folder, created with O_EXCL and 0600, so nobody else holds it
  // open; up to 100 names are tried when taken.
  for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(RandomSeed()));
    temp = std::string(".kxq-restore-") + suffix;
    out.Reset(openat(dir_fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Any error other than a name already taken ends the tries.
    if (!out.ok() && errno != EEXIST) break;
  }
  if (!out.ok()) {
    *error = errno;
    return RestoreResult::Failed;
  }
  // Every failure from here on deletes the partial file.
  auto fail = [&](RestoreResult result, int number) {
    *error = number;
    unlinkat(dir_fd.get(), temp.c_str(), 0);
    return result;
  };
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  const std::uint64_t size = static_cast<std::uint64_t>(item.size);
  int copy_error = 0;
  bool short_read = false;
  // Only the recorded size is decoded; the record after it is never written out.
  while (at < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    const ssize_t got = pread(stored.get(), buffer.data(), want, static_cast<off_t>(kItemHeaderSize + at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file before the recorded size means the item file is short, so Damaged; a read
      // error is Failed.
      short_read = got == 0;
      copy_error = got < 0 ? errno : 0;
      break;
    }
    ApplyKeystream(*seed, at, buffer.data(), static_cast<std::size_t>(got));
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(buffer.data()), static_cast<gssize>(got));
    if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
      copy_error = errno;
      break;
    }
    at += static_cast<std::uint64_t>(got);
  }
  const std::string sum = Sha256Hex(checksum);
  g_checksum_free(checksum);
  if (short_read) return fail(RestoreResult::Damaged, 0);
  if (copy_error != 0) return fail(RestoreResult::Failed, copy_error);
  // The decoded bytes must hash to what was verified at the move.
  if (sum != item.sha256) return fail(RestoreResult::Damaged, 0);
  // A copy for sending is the user's own, private, with no times of the original.
  if (copy_only) {
    if (fsync(out.get()) != 0) return fail(RestoreResult::Failed, errno);
    out.Reset();
    // The copy keeps 0600 and its own times, and the item stays in the store.
    if (renameat2(dir_fd.get(), temp.c_str(), dir_fd.get(), entry.c_str(), RENAME_NOREPLACE) != 0)
      return fail(errno == EEXIST ? RestoreResult::Exists : RestoreResult::Failed, errno);
    return RestoreResult::Restored;
  }
  // The owner first: a change of owner clears the set-ID bits, which go anyway.
  if (geteuid() == 0 && fchown(out.get(), item.uid, item.gid) != 0) return fail(RestoreResult::Failed, errno);
  // Permission bits without set-user-ID and set-group-ID: a mode of 0104755 becomes 0755.
  if (fchmod(out.get(), item.mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0)
    return fail(RestoreResult::Failed, errno);
  // Access time first, then modification time, as futimens takes them.
  const struct timespec times[2] = {{static_cast<time_t>(item.atime_sec), static_cast<long>(item.atime_nsec)},
                                    {static_cast<time_t>(item.mtime_sec), static_cast<long>(item.mtime_nsec)}};
  // Times are set last of all the changes, and the file is synced before it takes the target's
  // name.
  if (futimens(out.get(), times) != 0 || fsync(out.get()) != 0) return fail(RestoreResult::Failed, errno);
  out.Reset();
  // Into place without replacing whatever took the name meanwhile.
  if (renameat2(dir_fd.get(), temp.c_str(), dir_fd.get(), entry.c_str(), RENAME_NOREPLACE) != 0) {
    // Something took the name since the check above; it is kept and the restore reported as
    // Exists.
    if (errno == EEXIST) return fail(RestoreResult::Exists, EEXIST);
    // EINVAL and ENOSYS are taken to mean the file system has no RENAME_NOREPLACE.
    if (errno != EINVAL && errno != ENOSYS) return fail(RestoreResult::Failed, errno);
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (linkat(dir_fd.get(), temp.c_str(), dir_fd.get(), entry.c_str(), 0) != 0)
      return fail(errno == EEXIST ? RestoreResult::Exists : RestoreResult::Failed, errno);
    // The file now has both names; dropping the temporary one leaves the target.
    unlinkat(dir_fd.get(), temp.c_str(), 0);
  }
  // The new name is made durable before the item is forgotten.
  SyncDir(dir_fd.get());
  // The file is already in place; how Forget fares does not change the result.
  Transaction transaction(s.db);
  s.Forget(id, nullptr);
  transaction.Commit();
  return RestoreResult::Restored;
}

// Removes a done item's file and row for good; false with errno-style codes.
bool Store::Remove(std::int64_t id, int* error) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  int ignored_error = 0;
  if (error == nullptr) error = &ignored_error;
  *error = 0;
  // Only a done item can be removed; anything else is ENOENT.
  if (!state_->ReadItem(id, false)) {
    *error = ENOENT;
    return false;
  }
  Transaction transaction(state_->db);
  // EBUSY when another writer held the database past the busy timeout.
  if (!transaction.ok()) {
    *error = EBUSY;
    return false;
  }
  // Files go first; if the row cannot go, the transaction's destructor rolls back and EIO is
  // reported.
  if (!state_->Forget(id, error)) return false;
  if (!transaction.Commit()) {
    *error = EIO;
    return false;
  }
  return true;
}

std::vector<Item> Store::Items() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<Item> items;
  // Newest first; ties on the time are broken by the higher id.
  const std::string sql = std::string("SELECT ") + kItemColumns +
                          " FROM items WHERE state = 2 ORDER BY quarantined_at DESC, id DESC";
  Statement select(state_->db, sql.c_str());
  while (select.Step() == SQLITE_ROW) items.push_back(ItemOfRow(select));
  return items;
}

std::optional<Item> Store::Find(std::int64_t id) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->ReadItem(id, false);
}

// Zero or negative days removes nothing.
int Store::RemoveOlderThan(int days, std::int64_t now) {
  if (days <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<std::int64_t> old;
  {
    Statement select(state_->db, "SELECT id FROM items WHERE state = 2 AND quarantined_at < ?");
    // Items quarantined before now minus the given days; 30 days at time T gives a cutoff of T -
    // 2592000.
    select.Bind(1, now - static_cast<std::int64_t>(days) * kDay);
    while (select.Step() == SQLITE_ROW) old.push_back(select.Int(0));
  }
  int removed = 0;
  // The ids were collected first, since Remove changes the table the select read; Remove takes the
  // held mutex again, which the recursive mutex allows.
  for (const std::int64_t id : old) removed += Remove(id, nullptr) ? 1 : 0;
  return removed;
}

// Returns the new run's id, or 0 on any failure, with nothing kept; ids start at 1, so 0 is never
// a run's.
std::int64_t Store::BeginRun(const Run& run) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  sqlite3* db = state_->db;
  Transaction transaction(db);
  if (!transaction.ok()) return 0;
  // ended 0 marks a run as still going, and the counts start at 0 until EndRun.
  Statement insert(db,
                   "INSERT INTO runs(started, ended, cure, mode, objects, infected, cured, removed, incomplete, errors,"
                   " ending, reason, log_file) VALUES(?, 0, ?, ?, 0, 0, 0, 0, 0, 0, 0, ?, ?)");
  insert.Bind(1, run.started).Bind(2, run.cure ? 1 : 0).BindBlob(3, run.mode).BindBlob(4, run.reason).BindBlob(5, run.log_file);
  if (!insert.Run()) return 0;
  const std::int64_t id = sqlite3_last_insert_rowid(db);
  std::int64_t seq = 0;
  // Targets keep their order through seq, 0 upward.
  for (const std::string& target : run.targets) {
    Statement add(db, "INSERT INTO run_targets(run_id, seq, target) VALUES(?, ?, ?)");
    if (!add.Bind(1, id).Bind(2, seq++).BindBlob(3, target).Run()) return 0;
  }
  return transaction.Commit() ? id : 0;
}

// Sets a run's totals and replaces its rows; any failure rolls everything back and returns false.
bool Store::EndRun(const Run& run, const std::vector<RunRow>& rows) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  sqlite3* db = state_->db;
  Transaction transaction(db);
  if (!transaction.ok()) return false;
  // An empty log_file keeps the one BeginRun stored, which is why it is bound twice, once for the
  // test and once for the value.
  Statement update(db,
                   "UPDATE runs SET ended = ?, objects = ?, infected = ?, cured = ?, removed = ?, incomplete = ?,"
                   " errors = ?, ending = ?, reason = ?, log_file = CASE WHEN length(?) > 0 THEN ? ELSE log_file END"
                   " WHERE id = ?");
  update.Bind(1, run.ended)
      .Bind(2, run.objects)
      .Bind(3, run.infected)
      .Bind(4, run.cured)
      .Bind(5, run.removed)
      .Bind(6, run.incomplete)
      .Bind(7, run.errors)
      .Bind(8, static_cast<int>(run.ending))
      .BindBlob(9, run.reason)
      .BindBlob(10, run.log_file)
      .BindBlob(11, run.log_file)
      .Bind(12, run.id);
  // Exactly one run must carry the id.
  if (!update.Run() || sqlite3_changes(db) != 1) return false;
  // Old rows go first, so ending a run again replaces its rows instead of clashing with the
  // (run_id, seq) keys.
  Statement clear(db, "DELETE FROM run_rows WHERE run_id = ?");
  if (!clear.Bind(1, run.id).Run()) return false;
  std::int64_t seq = 0;
  for (const RunRow& row : rows) {
    Statement add(db, "INSERT INTO run_rows(run_id, seq, name, status, threat, quarantine_id) VALUES(?, ?, ?, ?, ?, ?)");
    if (!add.Bind(1, run.id)
             .Bind(2, seq++)
             .BindBlob(3, row.name)
             .BindBlob(4, row.status)
             .BindBlob(5, row.threat)
             .Bind(6, row.quarantine_id)
             .Run())
      return false;
  }
  return transaction.Commit();
}

std::vector<Run> Store::Runs() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  sqlite3* db = state_->db;
  std::vector<Run> runs;
  // Newest first, by start time, then by id.
  Statement select(db,
                   "SELECT id, started, ended, cure, mode, objects, infected, cured, removed, incomplete, errors,"
                   " ending, reason, log_file FROM runs ORDER BY started DESC, id DESC");
  while (select.Step() == SQLITE_ROW) {
    Run run;
    run.id = select.Int(0);
    run.started = select.Int(1);
    run.ended = select.Int(2);
    run.cure = select.Int(3) != 0;
    run.mode = select.Bytes(4);
    run.objects = select.Int(5);
    run.infected = select.Int(6);
    run.cured = select.Int(7);
    run.removed = select.Int(8);
    run.incomplete = select.Int(9);
    run.errors = select.Int(10);
    const std::int64_t ending = select.Int(11);
    // An ending stored outside 0 to 3 reads as Failed.
    run.ending = ending >= 0 && ending <= 3 ? static_cast<Run::Ending>(ending) : Run::Ending::Failed;
    run.reason = select.Bytes(12);
    run.log_file = select.Bytes(13);
    runs.push_back(std::move(run));
  }
  // Targets are read after the run select is done, one query per run.
  for (Run& run : runs) {
    Statement targets(db, "SELECT target FROM run_targets WHERE run_id = ? ORDER BY seq");
    targets.Bind(1, run.id);
    while (targets.Step() == SQLITE_ROW) run.targets.push_back(targets.Bytes(0));
  }
  return runs;
}

std::vector<RunRow> Store::RunRows(std::int64_t run_id) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<RunRow> rows;
  Statement select(state_->db, "SELECT name, status, threat, quarantine_id FROM run_rows WHERE run_id = ? ORDER BY seq");
  select.Bind(1, run_id);
  while (select.Step() == SQLITE_ROW) rows.push_back({select.Bytes(0), select.Bytes(1), select.Bytes(2), select.Int(3)});
  return rows;
}

// Forgets the runs that ended before the cutoff, with their targets and rows; runs still going
// (ended 0) are never touched.
int Store::ForgetRunsOlderThan(int days, std::int64_t now) {
  if (days <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  sqlite3* db = state_->db;
  Transaction transaction(db);
  if (!transaction.ok()) return 0;
  const std::int64_t before = now - static_cast<std::int64_t>(days) * kDay;
  // Only runs that ended: one still running is some process's.
  const char* const statements[] = {
      "DELETE FROM run_targets WHERE run_id IN (SELECT id FROM runs WHERE ended > 0 AND ended < ?)",
      "DELETE FROM run_rows WHERE run_id IN (SELECT id FROM runs WHERE ended > 0 AND ended < ?)",
      "DELETE FROM runs WHERE ended > 0 AND ended < ?",
  };
  int forgotten = 0;
  // Targets and rows go before their runs, since their subqueries find the runs to match by
  // reading the runs table.
  for (const char* sql : statements) {
    Statement remove(db, sql);
    if (!remove.Bind(1, before).Run()) return 0;
    // Ends as the change count of the last statement, so the result counts runs, not their targets
    // or rows.
    forgotten = sqlite3_changes(db);
  }
  // 0 when the commit fails; the destructor then rolls back.
  return transaction.Commit() ? forgotten : 0;
}

}  // namespace kx::quarantine
