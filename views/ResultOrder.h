// The orders the result tree can be sorted in: by name and by status. Plain C++,
// so that tests compare names and statuses without a display.
#pragma once

#include <string>
#include <string_view>

#include "ResultRows.h"

// Names as people read them: digits as numbers ("file2" before "file10"), letters
// of the Latin alphabet without regard to case, every other byte (UTF-8
// sequences and bytes that are not UTF-8 alike) by its value, which for UTF-8
// is the order of the characters' code points. Names equal in that reading are
// ordered by their bytes, so two different names never compare equal.
// Negative, zero or positive as with strcmp.
int CompareNames(std::string_view a, std::string_view b);

// A key whose plain byte order (std::string::compare) is the order of CompareNames,
// for sorting many names: each name is read once rather than at every comparison.
std::string NameSortKey(std::string_view name);

// What a row's status tells at a glance, in the order a sort by status shows
// them: what needs the user first.
enum class StatusGroup : int {
  Detection = 0,  // something was found (also an archive with a find inside)
  Unfinished,     // the object could not be scanned wholly: errors, limits, aborts
  Handled,        // cured, deleted, moved
  Clean,          // Ok, archives, skipped on purpose, and anything else
};

// The group of a status as the scanner wrote it (in English, before translation).
StatusGroup GroupOfStatus(std::string_view status);

// Whether the row's file is gone: deleted, or moved into the quarantine. The
// members of an archive that is gone went with it.
bool FileGone(const ResultRows::Row& row);
// Whether `row` or one of its nested rows (a member of an archive) reports a
// detection that is still there.
bool HoldsDetection(const ResultRows::Row& row);

// A row's place in a sort by status: its group, then its status as shown, then
// its name.
struct StatusSortKey {
  StatusGroup group = StatusGroup::Clean;
  std::string shown_status;
};
int CompareStatusKeys(const StatusSortKey& a, const StatusSortKey& b);
// The same as one key in byte order, to be followed by a NameSortKey of the name.
std::string StatusSortKeyBytes(const StatusSortKey& key);
