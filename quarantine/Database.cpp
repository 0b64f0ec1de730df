#include "Database.h"

namespace kx::quarantine {

namespace {

// The window and a scanner may both write; one waits for the other this long.
constexpr int kBusyTimeoutMs = 15000;

constexpr const char* kSchema =
    // state: 0 begun (the original still in place), 1 stored (the copy is whole and
    // verified; the original may still be in place), 2 done.
    "CREATE TABLE IF NOT EXISTS items("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL,"
    " original_path BLOB NOT NULL, threat BLOB NOT NULL, quarantined_at INTEGER NOT NULL,"
    " size INTEGER NOT NULL, sha256 TEXT NOT NULL DEFAULT '', mode INTEGER NOT NULL,"
    " uid INTEGER NOT NULL, gid INTEGER NOT NULL, atime_sec INTEGER NOT NULL, atime_nsec INTEGER NOT NULL,"
    " mtime_sec INTEGER NOT NULL, mtime_nsec INTEGER NOT NULL, run_id INTEGER NOT NULL,"
    " source_dev INTEGER NOT NULL, source_ino INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS items_newest ON items(state, quarantined_at DESC, id DESC);"
    "CREATE TABLE IF NOT EXISTS runs("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL, ended INTEGER NOT NULL,"
    " cure INTEGER NOT NULL, mode BLOB NOT NULL, objects INTEGER NOT NULL, infected INTEGER NOT NULL,"
    " cured INTEGER NOT NULL, removed INTEGER NOT NULL, incomplete INTEGER NOT NULL, errors INTEGER NOT NULL,"
    " ending INTEGER NOT NULL, reason BLOB NOT NULL, log_file BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS run_targets("
    " run_id INTEGER NOT NULL, seq INTEGER NOT NULL, target BLOB NOT NULL, PRIMARY KEY(run_id, seq));"
    "CREATE TABLE IF NOT EXISTS run_rows("
    " run_id INTEGER NOT NULL, seq INTEGER NOT NULL, name BLOB NOT NULL, status BLOB NOT NULL,"
    " threat BLOB NOT NULL, quarantine_id INTEGER NOT NULL, PRIMARY KEY(run_id, seq));";

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (statement_ != nullptr) sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // An empty BLOB is bound as such, not as NULL (a zero-length pointer may be null).
  if (statement_ != nullptr)
    sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
  if (statement_ != nullptr) sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

int Statement::Step() { return statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_ERROR; }

bool Statement::Run() {
  int result;
  while ((result = Step()) == SQLITE_ROW) {
  }
  return result == SQLITE_DONE;
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::Bytes(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Transaction::Transaction(sqlite3* db) : db_(db) { begun_ = Exec(db, "BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (begun_ && !done_) Exec(db_, "ROLLBACK");
}

bool Transaction::Commit() {
  if (!begun_ || done_) return false;
  done_ = Exec(db_, "COMMIT");
  return done_;
}

sqlite3* OpenDatabase(const std::string& path, std::string* why) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Write-ahead logging with every commit synced: a move's record is on disk before
  // the original goes, at one sync a commit (a rollback journal takes several), and
  // the window reads the index while a scanner writes to it.
  bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=FULL");
  if (ok) {
    Statement check(db, "PRAGMA quick_check");
    ok = check.ok() && check.Step() == SQLITE_ROW && check.Bytes(0) == "ok";
    if (!ok && check.ok()) *why = "its check failed: " + check.Bytes(0);
  }
  if (ok) ok = Exec(db, kSchema);
  if (!ok) {
    if (why->empty()) *why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace kx::quarantine
