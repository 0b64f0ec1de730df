/*
 * Keeps top-level rows in a vector of owning slots, where a removed row leaves a null slot. A
 * binary indexed tree over those slots counts the live rows, so finding a row's index and finding
 * the row at an index both take logarithmic time. Nested rows live in their parent's children
 * vector and use their slot as their index. The set of live addresses, together with each row's
 * serial, lets IsLive reject a freed address that a later row reused. Rows never move in memory:
 * Compact and Reorder move only the owning pointers and renumber the slots.
 */
#include "ResultRows.h"

#include <algorithm>

namespace {
// Lowest set bit of i, by two's complement: 12 (binary 1100) gives 4. Tree node i covers the
// LowBit(i) slots that end at slot i - 1.
std::size_t LowBit(std::size_t i) { return i & (~i + 1); }
}  // namespace

// Serials only grow, so no two rows of one container share one. Nested rows get no tree node, no
// live_ count and no canonical entry; only rows_ records them.
ResultRows::Row* ResultRows::Append(Row* parent, bool checked, std::string name, std::string status,
                                    std::string canonical) {
  auto row = std::make_unique<Row>();
  row->checked = checked;
  row->name = std::move(name);
  row->status = std::move(status);
  row->parent = parent;
  row->serial = next_serial_++;
  Row* added = row.get();
  rows_.insert(added);
  if (parent != nullptr) {
    added->slot = parent->children.size();
    parent->children.push_back(std::move(row));
    return added;
  }
  added->canonical = std::move(canonical);
  added->slot = slots_.size();
  slots_.push_back(std::move(row));
  // Each new slot holds one live row, so its tree node counts 1.
  FenwickAppend(1);
  ++live_;
  by_canonical_[added->canonical].push_back(added);
  return added;
}

// Drops row and every row nested below it from rows_, so IsLive fails for them; it frees nothing.
void ResultRows::Forget(Row* row) {
  for (auto& child : row->children) Forget(child.get());
  rows_.erase(row);
}

ResultRows::Row* ResultRows::Remove(Row* row) {
  // Null, nested and already removed rows are refused before they can reach the tree.
  if (row == nullptr || row->parent != nullptr || rows_.count(row) == 0) return nullptr;
  // The follower, the nested rows and the slot are all read before the reset below frees the row.
  Row* following = Next(row);
  const auto same = by_canonical_.find(row->canonical);
  if (same != by_canonical_.end()) {
    auto& rows = same->second;
    rows.erase(std::find(rows.begin(), rows.end(), row));
    // An emptied list is erased, so the map holds only paths that still have rows.
    if (rows.empty()) by_canonical_.erase(same);
  }
  Forget(row);
  const std::size_t slot = row->slot;
  slots_[slot].reset();
  // The slot's node and every node that covers it lose one.
  FenwickAdd(slot, -1);
  --live_;
  // Removed slots at the end are dropped at once (a tree of the remaining prefix
  // is still a valid tree), so that the last row is never far from the end.
  while (!slots_.empty() && !slots_.back()) {
    slots_.pop_back();
    fenwick_.pop_back();
  }
  // Removed slots are skipped by Next; keep them from outnumbering the rows.
  if (slots_.size() >= 64 && slots_.size() - live_ > live_) Compact();
  return following;
}

// Frees every row, and IsLive then fails for all of them. next_serial_ keeps counting.
void ResultRows::Clear() {
  slots_.clear();
  fenwick_.clear();
  live_ = 0;
  rows_.clear();
  by_canonical_.clear();
}

// Keeps the live rows in order and renumbers their slots 0 to live_ - 1. Every slot now holds a
// row, so the tree is rebuilt from ones.
void ResultRows::Compact() {
  std::vector<std::unique_ptr<Row>> kept;
  kept.reserve(live_);
  for (auto& row : slots_) {
    if (!row) continue;
    row->slot = kept.size();
    kept.push_back(std::move(row));
  }
  slots_ = std::move(kept);
  fenwick_.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i) FenwickAppend(1);
}

// Membership alone would accept a new row allocated at a freed row's address; the serial tells the
// two apart.
bool ResultRows::IsLive(const Row* row, std::uint64_t serial) const {
  return row != nullptr && rows_.count(row) != 0 && row->serial == serial;
}

// fenwick_[0] is an unused zero, so node i matches slot i - 1. The new node sums its own value
// plus prefix(i - 1) minus prefix(i - LowBit(i)). For i = 6 that is value + prefix(5) - prefix(4),
// covering slots 4 and 5.
void ResultRows::FenwickAppend(int value) {
  if (fenwick_.empty()) fenwick_.push_back(0);
  const std::size_t i = fenwick_.size();
  fenwick_.push_back(value + FenwickPrefix(i - 1) - FenwickPrefix(i - LowBit(i)));
}

// Walks up from node slot + 1 through each node whose range covers that slot.
void ResultRows::FenwickAdd(std::size_t slot, int delta) {
  for (std::size_t i = slot + 1; i < fenwick_.size(); i += LowBit(i)) fenwick_[i] += delta;
}

// Adds disjoint nodes, stripping the low bit each time: a count of 7 adds nodes 7, 6 and 4.
std::size_t ResultRows::FenwickPrefix(std::size_t count) const {
  std::size_t sum = 0;
  for (std::size_t i = count; i > 0; i -= LowBit(i)) sum += fenwick_[i];
  return sum;
}

ResultRows::Row* ResultRows::TopLevel(std::size_t index) const {
  // Past live_ no slot qualifies, so null is returned before the descent.
  if (index >= live_) return nullptr;
  // Descend the tree to the slot holding the (index + 1)-th live row.
  std::size_t position = 0;
  std::size_t remaining = index + 1;
  std::size_t step = 1;
  while (step * 2 < fenwick_.size()) step *= 2;
  // Finds the largest position whose prefix sum is still below remaining; slot `position` is then
  // the row. With live flags 1, 0, 1 and index 1, node 2 (sum 1) is taken and remaining drops to
  // 1. Node 3 (value 1) is not below 1, so slot 2 is returned.
  for (; step > 0; step /= 2) {
    if (position + step < fenwick_.size() && fenwick_[position + step] < remaining) {
      position += step;
      remaining -= fenwick_[position];
    }
  }
  return slots_[position].get();
}

std::size_t ResultRows::IndexOf(const Row* row) const {
  // A top-level row's index is the number of live rows in the slots before its own.
  return row->parent != nullptr ? row->slot : FenwickPrefix(row->slot);
}

ResultRows::Row* ResultRows::Next(const Row* row) const {
  if (row->parent != nullptr) {
    const auto& siblings = row->parent->children;
    return row->slot + 1 < siblings.size() ? siblings[row->slot + 1].get() : nullptr;
  }
  // Skips null slots; Compact and the trimming in Remove keep their number bounded.
  for (std::size_t slot = row->slot + 1; slot < slots_.size(); ++slot) {
    if (slots_[slot]) return slots_[slot].get();
  }
  return nullptr;
}

ResultRows::Row* ResultRows::Previous(const Row* row) const {
  if (row->parent != nullptr) return row->slot > 0 ? row->parent->children[row->slot - 1].get() : nullptr;
  // Uses the tree rather than scanning back over null slots.
  const std::size_t index = IndexOf(row);
  return index > 0 ? TopLevel(index - 1) : nullptr;
}

std::vector<ResultRows::Row*> ResultRows::Children(const Row* parent) const {
  std::vector<Row*> rows;
  if (parent != nullptr) {
    rows.reserve(parent->children.size());
    for (const auto& child : parent->children) rows.push_back(child.get());
    return rows;
  }
  rows.reserve(live_);
  for (const auto& row : slots_)
    if (row) rows.push_back(row.get());
  return rows;
}

std::vector<int> ResultRows::Reorder(const Row* parent, const std::vector<Row*>& order) {
  std::vector<int> old_positions;
  const std::size_t count = parent != nullptr ? parent->children.size() : live_;
  // Any order that is not a permutation of the level's rows leaves the rows as they were and
  // returns an empty vector.
  if (order.size() != count) return old_positions;
  for (const Row* row : order)
    if (row == nullptr || row->parent != parent || rows_.count(row) == 0) return old_positions;
  old_positions.reserve(order.size());
  // A row listed twice would leave another row out, so a repeated position also fails.
  std::vector<bool> seen(count, false);
  for (const Row* row : order) {
    const std::size_t position = IndexOf(row);
    if (seen[position]) return {};
    seen[position] = true;
    old_positions.push_back(static_cast<int>(position));
  }
  auto& level = parent != nullptr ? const_cast<Row*>(parent)->children : slots_;
  // Take every row out of its old place, then put them back in the new order;
  // removed top-level slots go in the same stroke.
  std::vector<std::unique_ptr<Row>> taken(order.size());
  std::vector<std::unique_ptr<Row>*> places;
  places.reserve(level.size());
  // places[k] is the place of the k-th live row, which matches IndexOf's numbering even with null
  // slots in between.
  for (auto& place : level)
    if (place) places.push_back(&place);
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& place = *places[static_cast<std::size_t>(old_positions[i])];
    taken[i] = std::move(place);
    taken[i]->slot = i;
  }
  // The null top-level slots are gone now, so every slot is live and the tree is rebuilt from
  // ones.
  level = std::move(taken);
  if (parent == nullptr) {
    fenwick_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) FenwickAppend(1);
  }
  return old_positions;
}

std::vector<std::size_t> ResultRows::PathOf(const Row* row) const {
  std::vector<std::size_t> path;
  for (; row != nullptr; row = row->parent) path.push_back(IndexOf(row));
  std::reverse(path.begin(), path.end());
  return path;
}

const std::vector<ResultRows::Row*>& ResultRows::WithCanonical(const std::string& canonical) const {
  // A miss returns a reference to this empty vector, never to a temporary.
  static const std::vector<Row*> none;
  const auto found = by_canonical_.find(canonical);
  return found == by_canonical_.end() ? none : found->second;
}
