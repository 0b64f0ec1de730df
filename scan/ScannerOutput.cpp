#include "ScannerOutput.h"

#include <cctype>

namespace {

struct Phrase {
  parseType type;
  std::string_view text;
};

// The first entry whose phrase occurs in a line decides, so longer phrases come
// before the shorter ones they contain ("Ok," before "Ok", "probably infected with"
// before "infected with").
const Phrase* PhraseTable() {
  static const Phrase table[] = {
      {{SKIP_FILE, OK_COMMA}, "Ok,"},
      {{SKIP_FILE, OK}, "Ok"},
      {{SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "skipped"},
      {{SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "ignored because a link to scanned path"},
      {{SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "ignored because is specified in the ExcludePaths option"},
      {{SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "scanning of this object is aborted"},
      {{ACTION, ERROR_WITH_ACTION}, "write error!"},
      {{SKIP_FILE, ERROR_WITH_ACTION}, "read error!"},
      {{SKIP_FILE, ERROR_WITH_ACTION}, "cannot open file with error: "},
      {{SKIP_FILE, ERROR_WITH_ACTION}, "got too long pathname during expansion of the path"},
      {{SKIP_FILE, ERROR_WITH_ACTION}, "no memory"},
      {{SKIP_FILE, ERROR_WITH_ACTION}, "error read link"},
      {{SKIP_FILE, ERROR_WITH_ACTION, NOT_CALC}, "cannot get file attributes with error: "},
      {{ACTION, ERROR_WITH_ACTION, HEADER_CRC_ERROR}, "header CRC error!"},
      {{ACTION, ERROR_WITH_ACTION, CRC_ERROR}, "decompression error!"},
      {{SKIP_FILE, ARCHIVE}, "archive"},
      {{ACTION, CURED}, "cured!"},
      {{ACTION, DELETED}, "deleted!"},
      {{ACTION, RENAMED}, "moved!"},
      {{SKIP_FILE, IGNORED}, "ignored!"},
      {{NESTING_LIMIT, SKIP_FILE}, "nesting limit!"},
      {{PROB_INF_FILE, WITHOUT_TIRE}, "probably infected with"},
      {{MOD_INF_FILE, WITHOUT_TIRE}, "infected with modification of"},
      {{INF_FILE, WITHOUT_TIRE}, "infected with"},
      {{PACKED_BY, WITHOUT_TIRE}, "packed by"},
      {{IMMUNIZED_BY, WITHOUT_TIRE}, "immunized by"},
      {{SKIP_FILE, NOT_ENOUTH_MEMORY}, "not enough memory to extract!"},
      {{ERADICATED, ACTION}, "eradicated!"},
      {{ADWARE, WITHOUT_TIRE}, "contains an advertising software"},
      {{DIALERS, WITHOUT_TIRE}, "contains a dialer program"},
      {{JOKES, WITHOUT_TIRE}, "contains a joke (hoax) program"},
      {{RISKWARE, WITHOUT_TIRE}, "contains a potentially dangerous software"},
      {{HACKTOOLS, WITHOUT_TIRE}, "contains an intrusion tool"},
      {{INCURABLE, ACTION}, "incurable"},
      {{INFO, TOTAL_VIRUS_RECORDS, IGNORED}, "Total virus records:"},
      {{INFO, ENGINE_VERSION, IGNORED}, "Engine version:"},
      {{INFO, SHELL_VERSION, IGNORED}, "Shell version:"},
      {{}, {}},
  };
  return table;
}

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

ScannerLine ClassifyScannerLine(std::string_view line) {
  ScannerLine result;
  const Phrase* phrase = PhraseTable();
  std::size_t position = std::string_view::npos;
  for (; !phrase->text.empty(); ++phrase) {
    position = line.find(phrase->text);
    if (position != std::string_view::npos) break;
  }
  if (phrase->text.empty()) return result;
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

void TrimTrailingNonGraphic(std::string& text) {
  while (text.size() > 1 && !std::isgraph(static_cast<unsigned char>(text.back()))) text.pop_back();
}
