// The orders of the result tree: names as people read them, statuses by what
// needs the user first, and the row container putting rows in a given order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ResultOrder.h"
#include "ResultRows.h"

namespace {

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

struct NamePair {
  std::string before;
  std::string after;
};

TEST(ResultOrder, NamesCompareAsPeopleReadThem) {
  const std::vector<NamePair> cases = {
      {"/win/file2", "/win/file10"},                 // numbers by value
      {"/win/file9.exe", "/win/file10.exe"},
      {"/win/v1.2.9", "/win/v1.2.10"},
      {"/win/07", "/win/7"},                         // equal values: told apart by their bytes
      {"/win/07", "/win/8"},
      {"/win/99999999999999999999999", "/win/100000000000000000000000"},  // longer than any integer
      {"/win/apple", "/win/Banana"},                 // case does not decide ...
      {"/win/Zebra", "/win/zebra"},                  // ... unless nothing else does
      {"/win/ab", "/win/abc"},                       // a prefix first
      {"/win/a b", "/win/a,b"},                      // blanks and punctuation by their bytes
      {"/win/a\"b", "/win/a'b"},
      {"/win/line\nbreak", "/win/line break"},
      {"/win/z", "/win/\xc3\xa4pfel"},               // UTF-8 after ASCII, by code point
      {"/win/\xc3\xa4pfel", "/win/\xe2\x82\xac"},
      {"/win/caf\xe9", "/win/caf\xe9s"},             // Latin-1 bytes, not UTF-8
      {"/win/caf\xc3\xa9", "/win/caf\xe9"},          // by byte value where UTF-8 and not meet
      {"/win/x\xff", "/win/x\xff\x01"},
      {"/win/dir/a", "/win/dir2/a"},                 // '/' (0x2f) sorts before digits
      {"/win/infected with", "/win/infected with 2"},  // names like the scanner's words
  };
  for (const NamePair& pair : cases) {
    EXPECT_EQ(Sign(CompareNames(pair.before, pair.after)), -1) << pair.before << " | " << pair.after;
    EXPECT_EQ(Sign(CompareNames(pair.after, pair.before)), 1) << pair.after << " | " << pair.before;
  }
  for (const char* name : {"", "/win/a", "/win/caf\xe9", "/win/007"}) EXPECT_EQ(CompareNames(name, name), 0) << name;
}

TEST(ResultOrder, NameOrderIsATotalOrderOverAMixedTable) {
  std::vector<std::string> names = {"b10", "B2", "b2", "a", "A", "\xe9", "\xc3\xa9", "b02", "", "b2x", "10", "9",
                                    "b 2", "b,2", "\xff\xfe"};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareNames(a, b) < 0; });
  const std::vector<std::string> expected = {"", "9", "10", "A", "a", "b 2", "b,2", "B2", "b02", "b2", "b2x", "b10",
                                             "\xc3\xa9", "\xe9", "\xff\xfe"};
  EXPECT_EQ(names, expected);
  // Antisymmetric and transitive over every triple of the table.
  for (const auto& a : names)
    for (const auto& b : names) {
      EXPECT_EQ(Sign(CompareNames(a, b)), -Sign(CompareNames(b, a)));
      for (const auto& c : names) {
        if (CompareNames(a, b) < 0 && CompareNames(b, c) < 0) {
          EXPECT_LT(CompareNames(a, c), 0);
        }
      }
    }
}

// Sorting many rows compares keys made once per name: their byte order is the
// order above, pair by pair, also for names that run on after one another.
TEST(ResultOrder, SortKeysOrderAsTheNamesDo) {
  const std::vector<std::string> names = {"", "9", "10", "010", "0", "00", "A", "a", "b 2", "b,2", "B2", "b2", "b02",
                                          "b2x", "b10", "\xc3\xa9", "\xe9", "\xff\xfe", "a0", "a00", "a0b",
                                          "x99999999999999999999", "x100000000000000000000", "/win/dir/a",
                                          "/win/dir2/a", "line\nbreak", "caf\xe9", "/"};
  for (const auto& a : names)
    for (const auto& b : names) {
      EXPECT_EQ(Sign(NameSortKey(a).compare(NameSortKey(b))), Sign(CompareNames(a, b))) << a << " | " << b;
      // A key followed by another (a status's, then the name's) keeps its order.
      if (CompareNames(a, b) != 0) {
        EXPECT_EQ(Sign((NameSortKey(a) + NameSortKey("zz")).compare(NameSortKey(b) + NameSortKey("a"))),
                  Sign(CompareNames(a, b)))
            << a << " | " << b;
      }
    }
  const StatusSortKey found{StatusGroup::Detection, "infected with Z"};
  const StatusSortKey unread{StatusGroup::Unfinished, "cannot open"};
  const StatusSortKey other{StatusGroup::Unfinished, "read error!"};
  EXPECT_LT(StatusSortKeyBytes(found), StatusSortKeyBytes(unread));
  EXPECT_LT(StatusSortKeyBytes(unread), StatusSortKeyBytes(other));
}

TEST(ResultOrder, StatusesGroupByWhatNeedsTheUserFirst) {
  struct Case {
    const char* status;
    StatusGroup group;
  };
  const std::vector<Case> cases = {
      {"infected with Eicar-Test-Signature", StatusGroup::Detection},
      {"probably infected with Heuristics.Encrypted", StatusGroup::Detection},
      {"infected with modification of W32.X", StatusGroup::Detection},
      {"contains an advertising software Adware.X", StatusGroup::Detection},
      {"contains an intrusion tool Tool.X", StatusGroup::Detection},
      {"incurable", StatusGroup::Detection},
      {"read error!", StatusGroup::Unfinished},
      {"cannot open file with error: Permission denied", StatusGroup::Unfinished},
      {"scanning of this object is aborted", StatusGroup::Unfinished},
      {"not enough memory to extract!", StatusGroup::Unfinished},
      {"nesting limit!", StatusGroup::Unfinished},
      {"decompression error!", StatusGroup::Unfinished},
      {"cured!", StatusGroup::Handled},
      {"deleted!", StatusGroup::Handled},
      {"moved!", StatusGroup::Handled},
      {"Ok", StatusGroup::Clean},
      {"archive ZIP", StatusGroup::Clean},
      {"skipped", StatusGroup::Clean},
      {"ignored because is specified in the ExcludePaths option", StatusGroup::Clean},
      {"something the scanner never writes", StatusGroup::Clean},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupOfStatus(c.status), c.group) << c.status;

  const StatusSortKey detection{StatusGroup::Detection, "zzz"};
  const StatusSortKey error{StatusGroup::Unfinished, "aaa"};
  EXPECT_LT(CompareStatusKeys(detection, error), 0);
  EXPECT_LT(CompareStatusKeys({StatusGroup::Clean, "archive 7z"}, {StatusGroup::Clean, "archive ZIP"}), 0);
  EXPECT_EQ(CompareStatusKeys({StatusGroup::Clean, "Ok"}, {StatusGroup::Clean, "Ok"}), 0);
}

TEST(ResultOrder, AnArchiveHoldsADetectionThroughItsMembers) {
  ResultRows rows;
  ResultRows::Row* archive = rows.Append(nullptr, false, "/win/a.zip", "archive ZIP", "/win/a.zip");
  ResultRows::Row* inner = rows.Append(archive, false, "b.tar", "archive TAR", "");
  EXPECT_FALSE(HoldsDetection(*archive));
  rows.Append(inner, false, "c.exe", "infected with X", "");
  EXPECT_TRUE(HoldsDetection(*archive));
  EXPECT_FALSE(HoldsDetection(*rows.Append(nullptr, false, "/win/b", "Ok", "/win/b")));
}

TEST(ResultRows, ReorderPutsRowsInTheGivenOrderAndTellsWhereEachCameFrom) {
  ResultRows rows;
  std::vector<ResultRows::Row*> top;
  for (int i = 0; i < 6; ++i) top.push_back(rows.Append(nullptr, false, "/r" + std::to_string(i), "s", "/r"));
  rows.Remove(top[1]);  // a removed slot among them
  ResultRows::Row* a = rows.Append(top[0], false, "a", "s", "");
  ResultRows::Row* b = rows.Append(top[0], false, "b", "s", "");

  const std::vector<ResultRows::Row*> order = {top[5], top[3], top[0], top[4], top[2]};
  EXPECT_EQ(rows.Reorder(nullptr, order), (std::vector<int>{4, 2, 0, 3, 1}));
  EXPECT_EQ(rows.Children(nullptr), order);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(rows.TopLevel(i), order[i]);
    EXPECT_EQ(rows.IndexOf(order[i]), i);
    EXPECT_EQ(rows.Previous(order[i]), i > 0 ? order[i - 1] : nullptr);
  }
  EXPECT_EQ(rows.Reorder(top[0], {b, a}), (std::vector<int>{1, 0}));
  EXPECT_EQ(rows.Children(top[0]), (std::vector<ResultRows::Row*>{b, a}));
  EXPECT_EQ(rows.PathOf(a), (std::vector<std::size_t>{2, 1}));
  // Appends and removals keep working on the new order.
  ResultRows::Row* last = rows.Append(nullptr, false, "/r9", "s", "/r9");
  EXPECT_EQ(rows.IndexOf(last), 5u);
  EXPECT_EQ(rows.Remove(top[3]), top[0]);
  EXPECT_EQ(rows.TopLevel(1), top[0]);

  // An order that is not one of these rows, each once, changes nothing.
  const auto before = rows.Children(nullptr);
  EXPECT_TRUE(rows.Reorder(nullptr, {top[5], top[5], top[0], top[4], top[2]}).empty());
  EXPECT_TRUE(rows.Reorder(nullptr, {top[5]}).empty());
  EXPECT_TRUE(rows.Reorder(nullptr, {top[5], a, top[0], top[4], top[2]}).empty());
  EXPECT_EQ(rows.Children(nullptr), before);
}

}  // namespace
