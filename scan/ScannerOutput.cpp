/*
 * Reads the scanner's output line by line: the first phrase of the shared phrase table found in a
 * line gives its flags, and from them a version line yields its value while any other line yields
 * the object's name, its status text and its nesting depth. The flag tests then decide whether a
 * line updates an existing row's status or adds a result row, TranslateParseCodeToText spells the
 * flags out for logs, and the trim helpers clean up text taken from the output.
 */
#include "ScannerOutput.h"

#include <cctype>

namespace {

// Indexed by each flag's own enum value, from ERROR to NOT_CALC; the null slot is a flag that is
// never spelt out, and every name carries its '|' separator.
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
  // Drops the last separator: with OK and CURED set the loop builds "OK|CURED|", which becomes
  // "OK|CURED"; with no named flag set the text stays empty.
  if (!text.empty()) text.pop_back();
  return text;
}

ScannerLine ClassifyScannerLine(std::string_view line) {
  ScannerLine result;
  const OutputPhraseEntry* phrase = OutputPhraseTable();
  const OutputPhraseEntry* const end = phrase + kOutputPhraseCount;
  std::size_t position = std::string_view::npos;
  // Table order decides: the first entry found anywhere in the line wins, even when a later entry
  // stands earlier in that line.
  for (; phrase != end; ++phrase) {
    position = line.find(phrase->text);
    if (position != std::string_view::npos) break;
  }
  // A line with none of the phrases comes back as a default ScannerLine with its kind, type and
  // text unset.
  if (phrase == end) return result;
  result.type = phrase->type;

  if (phrase->type.Has(INFO)) {
    // The value starts after the phrase and one separator character, counted from
    // the start of the line wherever the phrase stands.
    result.kind = ScannerLine::Version;
    const std::size_t cut = phrase->text.size() + 1;
    // For a 7-character phrase and the line "XXXXXXX 1.2", cut is 8 and the value is "1.2"; a line
    // no longer than cut leaves the value empty.
    if (cut < line.size()) result.value = line.substr(cut);
    return result;
  }

  result.kind = ScannerLine::Object;
  std::string_view object = line.substr(0, position);
  if (!phrase->type.Has(WITHOUT_TIRE)) {
    // The last dash is the " - " separator: it goes with the blank before it.
    const std::size_t dash = object.rfind('-');
    // For "/a/b.exe - infected" the object part is "/a/b.exe - ", the last dash stands at 9 and 8
    // characters are kept: "/a/b.exe". A dash at 0 leaves the object empty.
    if (dash != std::string_view::npos) object = object.substr(0, dash == 0 ? 0 : dash - 1);
  }
  result.object = object;
  // The status runs from the phrase to the end of the line; the depth counts the '>' signs that
  // open the object name.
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
  // Every kind of detection gets a row, so that the user sees all of them.
  return t.Has(INF_FILE) || t.Has(PROB_INF_FILE) || t.Has(ADWARE) || t.Has(MOD_INF_FILE) || t.Has(DIALERS) ||
         t.Has(JOKES) || t.Has(RISKWARE) || t.Has(HACKTOOLS);
}

void TrimTrailingSpace(std::string& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

void TrimTrailingSpace(std::string_view& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
}

// Never empties the text: a text of only blanks or control characters keeps its first character.
void TrimTrailingNonGraphic(std::string& text) {
  while (text.size() > 1 && !std::isgraph(static_cast<unsigned char>(text.back()))) text.pop_back();
}
