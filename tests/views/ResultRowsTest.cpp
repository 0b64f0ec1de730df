// The row container behind the result tree, checked against a plain list.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ResultIndex.h"
#include "ResultRows.h"

namespace {

using Row = ResultRows::Row;

// Checks the container's three views of top-level order (by position, by row and by successor)
// against the plain list; asking for the position one past the end must give null.
void ExpectSameOrder(const ResultRows& rows, const std::vector<Row*>& expected) {
  ASSERT_EQ(rows.TopLevelCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(rows.TopLevel(i), expected[i]) << i;
    ASSERT_EQ(rows.IndexOf(expected[i]), i);
    ASSERT_EQ(rows.Next(expected[i]), i + 1 < expected.size() ? expected[i + 1] : nullptr);
  }
  EXPECT_EQ(rows.TopLevel(expected.size()), nullptr);
}

TEST(ResultRows, PositionsStayRightThroughAppendsAndRemovalsAnywhere) {
  ResultRows rows;
  std::vector<Row*> expected;
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Seed 7 makes every run take the same path. About two rounds in three append, and an empty
    // list always appends, so Remove is never asked of an empty container.
    if (expected.empty() || random() % 3 != 0) {
      expected.push_back(rows.Append(nullptr, false, "/f" + std::to_string(round), "s", "/f" + std::to_string(round)));
    } else {
      const std::size_t victim = random() % expected.size();
      // Remove answers the row that followed the removed one. After the erase, that is the list's
      // entry at the same index, or null when the last row went.
      Row* following = rows.Remove(expected[victim]);
      expected.erase(expected.begin() + static_cast<long>(victim));
      ASSERT_EQ(following, victim < expected.size() ? expected[victim] : nullptr);
    }
    // Round 0 and every 97th round after it compare the whole order, not just the row touched.
    if (round % 97 == 0) ExpectSameOrder(rows, expected);
  }
  // Remove most rows from the front, as a delete of everything checked does.
  while (expected.size() > 5) {
    // Each removal from the front must name the row in second place as the one that follows.
    ASSERT_EQ(rows.Remove(expected.front()), expected[1]);
    expected.erase(expected.begin());
  }
  ExpectSameOrder(rows, expected);
}

TEST(ResultRows, NestedRowsHavePathsAndGoWithTheirTopLevelRow) {
  ResultRows rows;
  Row* first = rows.Append(nullptr, false, "/a.zip", "archive", "/a.zip");
  Row* second = rows.Append(nullptr, true, "/b.zip", "archive", "/b.zip");
  Row* inner = rows.Append(second, false, "c.tar", "archive", "");
  Row* deepest = rows.Append(inner, false, "d.exe", "infected", "");
  Row* sibling = rows.Append(second, false, "e.exe", "infected", "");
  // A path counts positions among siblings at each level: second is top-level 1, inner is its
  // child 0, deepest is inner's child 0.
  EXPECT_EQ(rows.PathOf(deepest), (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(rows.PathOf(sibling), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(rows.Next(inner), sibling);
  EXPECT_EQ(rows.Next(sibling), nullptr);
  // Nested rows are not removed on their own, and have no canonical form.
  EXPECT_EQ(rows.Remove(inner), nullptr);
  EXPECT_TRUE(rows.IsLive(inner, inner->serial));
  EXPECT_TRUE(rows.WithCanonical("").empty());

  // The serial is saved while deepest is still live, so it can be checked after its top-level row
  // has gone.
  const std::uint64_t deepest_serial = deepest->serial;
  EXPECT_EQ(rows.Remove(first), second);
  // With first gone, second moves to top-level 0, and every path beneath it renumbers with it.
  EXPECT_EQ(rows.PathOf(deepest), (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_EQ(rows.Remove(second), nullptr);
  EXPECT_FALSE(rows.IsLive(deepest, deepest_serial));
  EXPECT_EQ(rows.TopLevelCount(), 0u);
}

TEST(ResultRows, RowsAreFoundByCanonicalPathUntilRemovedOrCleared) {
  ResultRows rows;
  Row* one = rows.Append(nullptr, false, "/win/x", "s", "/win/x");
  // Two rows shown under different names share one canonical path, and WithCanonical gives both,
  // in the order they were appended.
  Row* two = rows.Append(nullptr, false, "x", "s", "/win/x");
  Row* other = rows.Append(nullptr, false, "/win/y", "s", "/win/y");
  EXPECT_EQ(rows.WithCanonical("/win/x"), (std::vector<Row*>{one, two}));
  EXPECT_EQ(rows.WithCanonical("/win/y"), (std::vector<Row*>{other}));
  rows.Remove(one);
  EXPECT_EQ(rows.WithCanonical("/win/x"), (std::vector<Row*>{two}));
  rows.Remove(two);
  EXPECT_TRUE(rows.WithCanonical("/win/x").empty());
  const std::uint64_t serial = other->serial;
  // Clear drops the canonical lookup and the old serials, and appending starts again from position
  // 0.
  rows.Clear();
  EXPECT_TRUE(rows.WithCanonical("/win/y").empty());
  EXPECT_FALSE(rows.IsLive(other, serial));
  EXPECT_EQ(rows.TopLevelCount(), 0u);
  EXPECT_EQ(rows.TopLevel(0), nullptr);
  Row* again = rows.Append(nullptr, false, "/win/y", "s", "/win/y");
  EXPECT_EQ(rows.TopLevel(0), again);
}

TEST(ResultIndex, OrdersByteWiseAndHoldsEachPathOnce) {
  ResultIndex index;
  EXPECT_TRUE(index.insert(ResultIter("/win/b")).second);
  EXPECT_TRUE(index.insert(ResultIter("/win/B")).second);
  EXPECT_TRUE(index.insert(ResultIter("/win/a")).second);
  // Inserting the same path again leaves the index as it was and reports false. Byte order puts
  // "/win/B" (0x42) before "/win/a" (0x61).
  EXPECT_FALSE(index.insert(ResultIter("/win/b")).second);
  std::vector<std::string> order;
  for (const ResultIter& entry : index) order.push_back(entry.name);
  EXPECT_EQ(order, (std::vector<std::string>{"/win/B", "/win/a", "/win/b"}));
}

}  // namespace
