// The rows of the result tree, kept so that every operation the view and the
// scanner output need stays cheap with a hundred thousand rows: appending, finding
// a row's position, the n-th top-level row, and all top-level rows of one
// canonical path. Plain C++; the tree model of the result view wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ReportedFile.h"

class ResultRows {
 public:
  struct Row {
    bool checked = false;
    std::string name;
    std::string status;
    // What the row reported found before a cure's outcome ("incurable", "cured!")
    // replaced its status: shown beside that outcome. Empty when the status names
    // its find itself.
    std::string former_find;
    std::string canonical;  // top-level rows: canonical path of `name`
    // Top-level rows: the file the name led to when it was reported; none when it
    // led to no file then.
    std::optional<FileIdentity> identity;
    bool deleting = false;  // top-level rows: Delete has asked for the file's removal
    Row* parent = nullptr;
    std::vector<std::unique_ptr<Row>> children;  // nested rows, never removed alone
    std::size_t slot = 0;  // top-level: slot in the sequence; nested: index among siblings
    std::uint64_t serial = 0;  // tells a live row from a later one at the same address
  };

  // Serials start at `first_serial`: a container that takes over from another
  // starts past the other's, so that no row of it is taken for one of the other's.
  explicit ResultRows(std::uint64_t first_serial = 1) : next_serial_(first_serial) {}
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  // Appends a row at the end of the top level (parent null) or of parent's nested
  // rows. `canonical` is recorded for top-level rows only.
  Row* Append(Row* parent, bool checked, std::string name, std::string status, std::string canonical);
  // Removes a top-level row with its nested rows; returns the top-level row that
  // now follows it, or null. Nested rows go only with their top-level row.
  Row* Remove(Row* row);
  void Clear();

  // Whether `row` is a row of this container (and not a freed one whose address
  // came back for a later row).
  bool IsLive(const Row* row, std::uint64_t serial) const;

  std::size_t TopLevelCount() const { return live_; }
  std::uint64_t NextSerial() const { return next_serial_; }
  // The top-level row at `index`, null past the end.
  Row* TopLevel(std::size_t index) const;
  // Position of `row` among its siblings.
  std::size_t IndexOf(const Row* row) const;
  // The sibling after `row`, null at the end.
  Row* Next(const Row* row) const;
  // Positions from the top level down to `row`.
  std::vector<std::size_t> PathOf(const Row* row) const;
  // The sibling before `row`, null at the start.
  Row* Previous(const Row* row) const;
  // The rows under `parent` (the top-level rows for null), in order.
  std::vector<Row*> Children(const Row* parent) const;
  // Puts the rows under `parent` (the top level for null) in the order of `order`,
  // which holds each of them once. Returns, for each new position, the position
  // the row had before: what a tree model tells its views of a reordering.
  std::vector<int> Reorder(const Row* parent, const std::vector<Row*>& order);
  // Top-level rows whose canonical path is `canonical`, in no particular order.
  const std::vector<Row*>& WithCanonical(const std::string& canonical) const;

 private:
  void FenwickAppend(int value);
  void FenwickAdd(std::size_t slot, int delta);
  std::size_t FenwickPrefix(std::size_t count) const;  // live rows in slots [0, count)
  void Compact();
  void Forget(Row* row);

  std::vector<std::unique_ptr<Row>> slots_;  // top-level rows in order; null where one was removed
  std::vector<std::size_t> fenwick_;         // 1-based binary indexed tree of live slots
  std::size_t live_ = 0;
  std::unordered_set<const Row*> rows_;  // every live row, nested ones included
  std::unordered_map<std::string, std::vector<Row*>> by_canonical_;
  std::uint64_t next_serial_ = 1;
};
