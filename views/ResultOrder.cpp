#include "ResultOrder.h"

#include <algorithm>

#include "OutputPhrases.h"
#include "ScannerOutput.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char FoldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// Compares the digit runs starting at a[i] and b[j] by value and advances past
// them. Leading zeros do not count ("07" and "7" are equal here, and told apart
// by their bytes in the end).
int CompareNumbers(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j) {
  while (i < a.size() && a[i] == '0') ++i;
  while (j < b.size() && b[j] == '0') ++j;
  std::size_t a_end = i;
  std::size_t b_end = j;
  while (a_end < a.size() && IsDigit(static_cast<unsigned char>(a[a_end]))) ++a_end;
  while (b_end < b.size() && IsDigit(static_cast<unsigned char>(b[b_end]))) ++b_end;
  int result = 0;
  if (a_end - i != b_end - j) {
    result = a_end - i < b_end - j ? -1 : 1;
  } else {
    const int digits = a.substr(i, a_end - i).compare(b.substr(j, b_end - j));
    result = digits < 0 ? -1 : digits > 0 ? 1 : 0;
  }
  i = a_end;
  j = b_end;
  return result;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (IsDigit(ca) && IsDigit(cb)) {
      if (const int numbers = CompareNumbers(a, i, b, j); numbers != 0) return numbers;
      continue;
    }
    const unsigned char fa = FoldCase(ca);
    const unsigned char fb = FoldCase(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

std::string NameSortKey(std::string_view name) {
  // The reading of CompareNames, token by token: a byte stands for itself (letters
  // folded), a run of digits for '0', its count of digits without leading zeros (two
  // bytes, high first) and those digits, so that the longer number sorts later and
  // numbers of one length by their digits. Digits are '0' to '9' and nothing else, so
  // a run sorts against any other byte as its first digit does. A NUL, which no name
  // holds, ends that reading; the name's own bytes follow it for the tie, and another
  // NUL ends them, so that a key followed by more keys still sorts the same.
  std::string key;
  key.reserve(name.size() * 2 + 2);
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!IsDigit(c)) {
      key.push_back(static_cast<char>(FoldCase(c)));
      ++i;
      continue;
    }
    while (i < name.size() && name[i] == '0') ++i;
    std::size_t end = i;
    while (end < name.size() && IsDigit(static_cast<unsigned char>(name[end]))) ++end;
    const std::size_t digits = std::min<std::size_t>(end - i, 0xffff);
    key.push_back('0');
    key.push_back(static_cast<char>(digits >> 8));
    key.push_back(static_cast<char>(digits & 0xff));
    key.append(name.substr(i, end - i));
    i = end;
  }
  key.push_back('\0');
  key.append(name);
  key.push_back('\0');
  return key;
}

StatusGroup GroupOfStatus(std::string_view status) {
  if (IsDetectionStatus(status)) return StatusGroup::Detection;
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    if (status.substr(0, table[i].text.size()) != table[i].text) continue;
    const parseType& t = table[i].type;
    // Skipped and excluded objects were left out on purpose: nothing to look at.
    if (t.Has(SKIPPED)) return StatusGroup::Clean;
    if (t.Has(ERROR) || t.Has(ERROR_WITH_ACTION) || t.Has(NOT_ENOUTH_MEMORY) || t.Has(NESTING_LIMIT))
      return StatusGroup::Unfinished;
    if (t.Has(CURED) || t.Has(DELETED) || t.Has(RENAMED) || t.Has(MOVED) || t.Has(ERADICATED))
      return StatusGroup::Handled;
    return StatusGroup::Clean;
  }
  return StatusGroup::Clean;
}

bool FileGone(const ResultRows::Row& row) {
  for (const OutputPhrase gone : {OutputPhrase::Deleted, OutputPhrase::Quarantined})
    if (std::string_view(row.status).substr(0, PhraseText(gone).size()) == PhraseText(gone)) return true;
  return false;
}

bool HoldsDetection(const ResultRows::Row& row) {
  if (FileGone(row)) return false;
  if (IsDetectionStatus(row.status)) return true;
  for (const auto& child : row.children)
    if (HoldsDetection(*child)) return true;
  return false;
}

int CompareStatusKeys(const StatusSortKey& a, const StatusSortKey& b) {
  if (a.group != b.group) return a.group < b.group ? -1 : 1;
  return CompareNames(a.shown_status, b.shown_status);
}

std::string StatusSortKeyBytes(const StatusSortKey& key) {
  return static_cast<char>('A' + static_cast<int>(key.group)) + NameSortKey(key.shown_status);
}
