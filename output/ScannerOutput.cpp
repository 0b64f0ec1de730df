#include "ScannerOutput.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const FlagNames[] = {
    "ERROR|",          "OK|",           nullptr,           "SKIP_FILE|",          "ACTION|",
    "ERROR_WITH_ACTION|", "CURED|",     "MOVED|",          "DELETED|",            "RENAMED|",
    "SKIPPED|",        "ERADICATED|",   "MOD_INF_FILE|",   "ARCHIVE|",            "PACKED_BY|",
    "IMMUNIZED_BY|",   "NESTING_LIMIT|", "PASSWORD_PROTECTED|", "INF_FILE|",      "NOT_ENOUTH_MEMORY|",
    "TIRE|",           "PROB_INF_FILE|", "CRC_ERROR|",     "HEADER_CRC_ERROR|",   "DECOMRESSION_ERROR|",
    "WITHOUT_TIRE|",   "ADWARE|",       "DIALERS|",        "JOKES|",              "RISKWARE|",
    "HACKTOOLS|",      "IGNORED|",      "INCURABLE|",      "NOT_CALC|",
};

}  // namespace

std::string TranslateParseCodeToText(const parseType& type) {
  std::string text;
  for (int flag = ERROR; flag <= NOT_CALC; ++flag) {
    if (FlagNames[flag] != nullptr && type.Has(static_cast<__parseType>(flag))) text += FlagNames[flag];
  }
  if (!text.empty()) text.pop_back();
  return text;
}

namespace {

bool StartsWithAt(std::string_view line, std::size_t at, std::string_view text) {
  return line.size() - at >= text.size() && line.compare(at, text.size(), text) == 0;
}

// The status that begins with the blank at `blank`, if one does.
bool StatusAt(std::string_view line, std::size_t blank, StatusPosition* found) {
  const OutputPhraseEntry* const table = OutputPhraseTable();
  const bool dash = StartsWithAt(line, blank, " - ");
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    const OutputPhraseEntry& entry = table[i];
    if (entry.type.Has(INFO)) continue;
    const bool detection = entry.type.Has(WITHOUT_TIRE);
    if (!detection && !dash) continue;
    const std::size_t separator_size = detection ? 1 : 3;
    if (StartsWithAt(line, blank + separator_size, entry.text)) {
      *found = StatusPosition{blank, separator_size, &entry};
      return true;
    }
  }
  return false;
}

// The longest separator and phrase: how far before a status another may begin
// whose phrase covers it.
std::size_t LongestStatusStart() {
  static const std::size_t longest = [] {
    std::size_t size = 0;
    for (std::size_t i = 0; i < kOutputPhraseCount; ++i)
      size = std::max(size, OutputPhraseTable()[i].text.size() + 3);
    return size;
  }();
  return longest;
}

}  // namespace

bool FindStatus(std::string_view line, StatusPosition* position) {
  std::size_t blank = line.rfind(' ');
  StatusPosition last;
  for (; blank != std::string_view::npos; blank = blank == 0 ? std::string_view::npos : line.rfind(' ', blank - 1))
    if (StatusAt(line, blank, &last)) break;
  if (blank == std::string_view::npos) return false;
  // An earlier status whose own phrase reaches past the start of the last one is
  // the line's status, the last one being part of its phrase.
  const std::size_t reach = LongestStatusStart();
  const std::size_t floor = last.separator > reach ? last.separator - reach : 0;
  for (std::size_t at = last.separator; at > floor;) {
    at = line.rfind(' ', at - 1);
    if (at == std::string_view::npos || at < floor) break;
    StatusPosition earlier;
    if (StatusAt(line, at, &earlier) &&
        earlier.separator + earlier.separator_size + earlier.phrase->text.size() > last.separator)
      last = earlier;
  }
  *position = last;
  return true;
}

ScannerLine ClassifyScannerLine(std::string_view line) {
  ScannerLine result;
  if (line.find('\0') != std::string_view::npos) return result;
  StatusPosition status;
  if (FindStatus(line, &status)) {
    result.kind = ScannerLine::Object;
    result.type = status.phrase->type;
    // As the first-phrase reading has it: a detection's object runs up to its phrase
    // (the blank included, which the parser trims), another's up to the " - ".
    result.object = line.substr(0, status.phrase->type.Has(WITHOUT_TIRE) ? status.separator + 1 : status.separator);
    result.status = line.substr(status.separator + status.separator_size);
    while (result.depth < static_cast<int>(result.object.size()) && result.object[result.depth] == '>')
      ++result.depth;
    return result;
  }

  const OutputPhraseEntry* phrase = OutputPhraseTable();
  const OutputPhraseEntry* const end = phrase + kOutputPhraseCount;
  std::size_t position = std::string_view::npos;
  for (; phrase != end; ++phrase) {
    position = line.find(phrase->text);
    if (position != std::string_view::npos) break;
  }
  if (phrase == end) return result;
  result.type = phrase->type;

  if (phrase->type.Has(INFO)) {
    // The value starts after the phrase and one separator character, counted from
    // the start of the line wherever the phrase stands.
    result.kind = ScannerLine::Version;
    const std::size_t cut = phrase->text.size() + 1;
    if (cut < line.size()) result.value = line.substr(cut);
    return result;
  }

  result.kind = ScannerLine::Object;
  std::string_view object = line.substr(0, position);
  if (!phrase->type.Has(WITHOUT_TIRE)) {
    // The last dash is the " - " separator: it goes with the blank before it.
    const std::size_t dash = object.rfind('-');
    if (dash != std::string_view::npos) object = object.substr(0, dash == 0 ? 0 : dash - 1);
  }
  result.object = object;
  result.status = line.substr(position);
  while (result.depth < static_cast<int>(result.object.size()) && result.object[result.depth] == '>') ++result.depth;
  return result;
}

bool NeedsStatusUpdate(const parseType& t) {
  return (t.Has(ACTION) && t.Has(ERROR_WITH_ACTION)) ||
         (t.Has(SKIP_FILE) && (t.Has(IGNORED) || t.Has(ERROR_WITH_ACTION))) ||
         (t.Has(ERADICATED) && t.Has(ACTION)) || (t.Has(INCURABLE) && t.Has(ACTION)) ||
         (t.Has(ACTION) && (t.Has(CURED) || t.Has(DELETED)));
}

bool NeedsResultRow(const parseType& t) {
  // Every kind of detection gets a row, so that the user sees all of them, and so
  // does an object that could not be read or was not wholly scanned (a limit cut it
  // short, or its scan was aborted): nothing may pass for clean unseen, and every
  // object the summary counts can be found in the list.
  return t.Has(INF_FILE) || t.Has(PROB_INF_FILE) || t.Has(ADWARE) || t.Has(MOD_INF_FILE) || t.Has(DIALERS) ||
         t.Has(JOKES) || t.Has(RISKWARE) || t.Has(HACKTOOLS) || IsUnreadableObject(t) || IsIncompleteObject(t);
}

bool IsUnreadableObject(const parseType& t) {
  return (t.Has(SKIP_FILE) && t.Has(ERROR_WITH_ACTION) && !t.Has(SKIPPED) && !t.Has(ERROR)) || t.Has(CRC_ERROR) ||
         t.Has(HEADER_CRC_ERROR);
}

bool IsIncompleteObject(const parseType& t) { return t.Has(NOT_ENOUTH_MEMORY) || (t.Has(ERROR) && t.Has(SKIP_FILE)); }

bool IsDetectionStatus(std::string_view status) {
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    if (status.substr(0, table[i].text.size()) != table[i].text) continue;
    const parseType& t = table[i].type;
    return t.Has(INF_FILE) || t.Has(PROB_INF_FILE) || t.Has(MOD_INF_FILE) || t.Has(ADWARE) || t.Has(DIALERS) ||
           t.Has(JOKES) || t.Has(RISKWARE) || t.Has(HACKTOOLS) || t.Has(INCURABLE);
  }
  return false;
}

void TrimTrailingSpace(std::string& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

void TrimTrailingSpace(std::string_view& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
}

void TrimTrailingNonGraphic(std::string& text) {
  while (text.size() > 1 && !std::isgraph(static_cast<unsigned char>(text.back()))) text.pop_back();
}
