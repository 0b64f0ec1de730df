/*
 * Holds the one phrase table, built once on the first call as a function-local static, and the
 * lookups on it. PhraseEntry indexes the table by the enum's value, so entry i must be phrase i.
 * PhraseText and IsDetectionPhrase read that entry's text and type bits.
 */
#include "OutputPhrases.h"

const OutputPhraseEntry* OutputPhraseTable() {
  using P = OutputPhrase;
  // The rows follow the enum's order, and that order is also the classification order: a longer
  // phrase comes before a shorter one it contains. Moving a row would make PhraseEntry return
  // another phrase's row.
  static const OutputPhraseEntry table[kOutputPhraseCount] = {
      {P::OkComma, {SKIP_FILE, OK_COMMA}, "Ok,"},
      {P::Ok, {SKIP_FILE, OK}, "Ok"},
      {P::Skipped, {SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "skipped"},
      {P::LinkToScannedPath, {SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC}, "ignored because a link to scanned path"},
      {P::Excluded, {SKIP_FILE, ERROR_WITH_ACTION, SKIPPED, NOT_CALC},
       "ignored because is specified in the ExcludePaths option"},
      // An object whose scan was cut short: ERROR tells it from the objects skipped on purpose.
      {P::Aborted, {SKIP_FILE, ERROR_WITH_ACTION, ERROR, NOT_CALC}, "scanning of this object is aborted"},
      {P::WriteError, {ACTION, ERROR_WITH_ACTION}, "write error!"},
      {P::ReadError, {SKIP_FILE, ERROR_WITH_ACTION}, "read error!"},
      {P::CannotOpen, {SKIP_FILE, ERROR_WITH_ACTION}, "cannot open file with error: "},
      {P::TooLongPath, {SKIP_FILE, ERROR_WITH_ACTION}, "got too long pathname during expansion of the path"},
      {P::NoMemory, {SKIP_FILE, ERROR_WITH_ACTION}, "no memory"},
      {P::ErrorReadLink, {SKIP_FILE, ERROR_WITH_ACTION}, "error read link"},
      {P::CannotStat, {SKIP_FILE, ERROR_WITH_ACTION, NOT_CALC}, "cannot get file attributes with error: "},
      {P::HeaderCrcError, {ACTION, ERROR_WITH_ACTION, HEADER_CRC_ERROR}, "header CRC error!"},
      {P::DecompressionError, {ACTION, ERROR_WITH_ACTION, CRC_ERROR}, "decompression error!"},
      {P::Archive, {SKIP_FILE, ARCHIVE}, "archive"},
      {P::Cured, {ACTION, CURED}, "cured!"},
      {P::Deleted, {ACTION, DELETED}, "deleted!"},
      // Gone from its place as a deleted file is, but kept, restorable, in the quarantine.
      {P::Quarantined, {ACTION, DELETED}, "moved to quarantine!"},
      {P::Moved, {ACTION, RENAMED}, "moved!"},
      {P::Ignored, {SKIP_FILE, IGNORED}, "ignored!"},
      {P::NestingLimit, {NESTING_LIMIT, SKIP_FILE}, "nesting limit!"},
      {P::ProbablyInfected, {PROB_INF_FILE, WITHOUT_TIRE}, "probably infected with"},
      {P::InfectedModification, {MOD_INF_FILE, WITHOUT_TIRE}, "infected with modification of"},
      {P::Infected, {INF_FILE, WITHOUT_TIRE}, "infected with"},
      {P::PackedBy, {PACKED_BY, WITHOUT_TIRE}, "packed by"},
      {P::ImmunizedBy, {IMMUNIZED_BY, WITHOUT_TIRE}, "immunized by"},
      {P::NotEnoughMemory, {SKIP_FILE, NOT_ENOUTH_MEMORY}, "not enough memory to extract!"},
      {P::Eradicated, {ERADICATED, ACTION}, "eradicated!"},
      {P::Adware, {ADWARE, WITHOUT_TIRE}, "contains an advertising software"},
      {P::Dialer, {DIALERS, WITHOUT_TIRE}, "contains a dialer program"},
      {P::Joke, {JOKES, WITHOUT_TIRE}, "contains a joke (hoax) program"},
      {P::Riskware, {RISKWARE, WITHOUT_TIRE}, "contains a potentially dangerous software"},
      {P::Hacktool, {HACKTOOLS, WITHOUT_TIRE}, "contains an intrusion tool"},
      {P::Incurable, {INCURABLE, ACTION}, "incurable"},
      {P::TotalVirusRecords, {INFO, TOTAL_VIRUS_RECORDS, IGNORED}, "Total virus records:"},
      {P::EngineVersion, {INFO, ENGINE_VERSION, IGNORED}, "Engine version:"},
      {P::ShellVersion, {INFO, SHELL_VERSION, IGNORED}, "Shell version:"},
  };
  // The table is static, so the pointer stays valid for the program's whole life.
  return table;
}

// There is no range check: the value must be one of the enum's, all of them below
// kOutputPhraseCount.
const OutputPhraseEntry& PhraseEntry(OutputPhrase phrase) { return OutputPhraseTable()[static_cast<int>(phrase)]; }

std::string_view PhraseText(OutputPhrase phrase) { return PhraseEntry(phrase).text; }

// Detections are the rows whose type includes WITHOUT_TIRE. ObjectLine writes them after a single
// blank, as in "path infected with NAME", and all other phrases after " - ".
bool IsDetectionPhrase(OutputPhrase phrase) { return PhraseEntry(phrase).type.Has(WITHOUT_TIRE); }
