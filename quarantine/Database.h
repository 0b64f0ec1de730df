// A small hold on SQLite for the store: statements with bound values, transactions
// that wait for another process's, and the opening that tells a damaged database.
// Plain C++.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::quarantine {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  // Binds parameter `index` (from 1); text binds as a BLOB: names are any bytes.
  Statement& Bind(int index, std::int64_t value);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindText(int index, std::string_view text);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  // Step until done; true when it ended without an error.
  bool Run();
  std::int64_t Int(int column) const;
  std::string Bytes(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Runs statements that give no rows; false on the first error.
bool Exec(sqlite3* db, const char* sql);

// A write transaction, begun IMMEDIATE (waiting for another writer up to the busy
// timeout) and rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  bool ok() const { return begun_; }
  bool Commit();

 private:
  sqlite3* db_;
  bool begun_ = false;
  bool done_ = false;
};

// The database file `path` opened with the store's schema. Null with `*why` when it
// cannot be opened, is no SQLite database or fails its check.
sqlite3* OpenDatabase(const std::string& path, std::string* why);

}  // namespace kx::quarantine
