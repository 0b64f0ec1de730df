// The user's quarantine and the history of checks: files taken out of the user's way
// instead of being deleted, kept so that each can be given back byte for byte, and a
// record of every check and cure. Plain C++ on SQLite; no display needed.
//
// The store is a directory of the user's tree ("~/.korvex/quarantine", 0700, the
// user's own; refused otherwise, as the rest of the tree):
//   korvex.db     the index of the quarantined files and the history (SQLite)
//   items/N.kxq   the content of item N, encoded so that no scanner, indexer or file
//                 manager opens or runs it by accident (mode 0600), followed by a copy
//                 of its record, from which the index is rebuilt when it is lost
//
// A move never loses the file: the copy and its record are written and synced before
// the original is removed, and Open finishes or undoes what a crash left half done.
// Several processes (the window, a scanner) may have the store open at once; the
// one that opens it while no other has it does that recovery.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileStamp.h"

namespace kx::quarantine {

// What is kept of a quarantined file.
struct Item {
  std::int64_t id = 0;
  std::string original_path;  // absolute; any bytes but NUL
  std::string threat;         // as the scanner named it
  std::int64_t quarantined_at = 0;  // seconds since the epoch
  std::int64_t size = 0;
  std::string sha256;  // of the original content, 64 lower-case hex digits
  mode_t mode = 0;     // the original's mode bits (type bits included)
  uid_t uid = 0;
  gid_t gid = 0;
  std::int64_t atime_sec = 0, mtime_sec = 0;
  std::uint32_t atime_nsec = 0, mtime_nsec = 0;
  std::int64_t run_id = 0;  // the check that put it there; 0: none known
};

// The file a move must find under its name; the move refuses any other.
struct Expected {
  // The directory the name lies in, as it was reached when the file was reported;
  // both 0: not checked (the scanner has already resolved the name).
  std::uint64_t dir_dev = 0, dir_ino = 0;
  // The file itself: device, inode, size and modification time always; the birth
  // (or change) time only when `check_birth`.
  FileStamp file;
  bool check_birth = true;
};

enum class MoveResult {
  Moved,       // in the quarantine; the original is gone
  Gone,        // the name leads nowhere any more: nothing moved
  NotTheFile,  // a directory on the way leads to something else now
  Changed,     // the name leads to another file, or the file changed since the check
  Failed,      // nothing moved; see the error number (read-only folder, no space...)
};

// The steps of a move, in order; a test may end the process after any of them.
enum class MoveStep {
  Recorded,          // the record is written, marked as begun
  Copied,            // the encoded copy is written and synced under a temporary name
  Stored,            // the copy is verified, has its own name and the record says so
  OriginalRemoved,   // the original is gone
  Done,              // the record says the move is complete
};

enum class RestoreResult {
  Restored,
  Exists,    // something has the name to restore to: nothing touched
  Damaged,   // the content does not match its SHA-256 any more: nothing restored
  NoSuchItem,
  Failed,    // see the error number
};

// One check or cure, as the history keeps it.
struct Run {
  std::int64_t id = 0;
  std::int64_t started = 0, ended = 0;  // seconds since the epoch; ended 0: running
  bool cure = false;                    // a cure rather than a check
  std::string mode;                     // the check mode ("Full", "Fast", ...)
  std::vector<std::string> targets;     // any bytes
  std::int64_t objects = 0, infected = 0, cured = 0, removed = 0, incomplete = 0, errors = 0;
  enum class Ending { Running, Finished, Stopped, Failed } ending = Ending::Running;
  std::string reason;    // for Failed: the scanner's reason
  std::string log_file;  // the scanner's log of the run
};

// One result row of a run.
struct RunRow {
  std::string name;    // the object's name as reported; any bytes
  std::string status;  // the row's status, as the scanner wrote it
  std::string threat;
  std::int64_t quarantine_id = 0;  // the item it went to; 0: none
};

class Store {
 public:
  // The store in `dir` (the setting QuarantinePath, "~/.korvex/quarantine"), made
  // when missing. None, with `*message` saying why, when it is not the user's or
  // is open to others. A database that cannot be opened or is damaged is set aside
  // under a new name, a new one is started and the index rebuilt from the items;
  // `*message` then says so. What a crash left half done is finished or undone.
  static std::unique_ptr<Store> Open(const std::string& dir, std::string* message);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Moves the file `path` (absolute) into the quarantine if it is still `expected`.
  // A symbolic link named by `path` is followed when it leads to the expected file;
  // the link itself stays. `*id` is the new item's id when moved.
  MoveResult Move(const std::string& path, const Expected& expected, const std::string& threat, std::int64_t run_id,
                  std::int64_t* id, int* error);

  // Gives item `id` back: to its original path, or to `to` when not empty. Nothing
  // existing is replaced; the content's SHA-256 is checked before it goes back; the
  // mode (without set-user-ID and set-group-ID), times and, for root, the owner are
  // restored. The item leaves the quarantine when restored.
  // An item whose file is missing or no longer an item file's is Damaged too.
  RestoreResult Restore(std::int64_t id, const std::string& to, int* error);
  // Writes the content of item `id` to the new file `to` (0600), checked against
  // its SHA-256; the item stays. For sending a sample for analysis.
  bool CopyOut(std::int64_t id, const std::string& to, int* error);
  // Deletes item `id` for good.
  bool Remove(std::int64_t id, int* error);
  // Every item, newest first. Only whole moves: an item is listed once its original
  // is gone (a move under way, or cut short, is not).
  std::vector<Item> Items();
  std::optional<Item> Find(std::int64_t id);
  // Deletes the items quarantined more than `days` days before `now`; 0: none.
  // Returns how many went.
  int RemoveOlderThan(int days, std::int64_t now);

  // The history.
  std::int64_t BeginRun(const Run& run);
  // Ends run `run.id`: its end, counts and ending, and its rows.
  bool EndRun(const Run& run, const std::vector<RunRow>& rows);
  std::vector<Run> Runs();  // newest first
  std::vector<RunRow> RunRows(std::int64_t run_id);
  // Forgets the runs that ended more than `days` days before `now`; 0: none.
  int ForgetRunsOlderThan(int days, std::int64_t now);

  // Called after each step of every move; tests end the process there.
  void OnStep(std::function<void(MoveStep)> hook);

  const std::string& Dir() const;

 private:
  struct State;
  // Restore, or (copy_only) CopyOut.
  RestoreResult Decode(std::int64_t id, const std::string& to, int* error, bool copy_only);
  explicit Store(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kx::quarantine
