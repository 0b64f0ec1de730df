// The status phrases of the scanner's output grammar: the one table that the
// scanner writes from and the front-end's classifier reads by. Plain C++.
#pragma once

#include <cstddef>
#include <string_view>

#include "ParseType.h"

// Every phrase, in the order in which a line is classified: longer phrases come
// before the shorter ones they contain ("Ok," before "Ok", "probably infected with"
// before "infected with").
enum class OutputPhrase : int {
  OkComma,
  Ok,
  Skipped,
  LinkToScannedPath,
  Excluded,
  Aborted,
  WriteError,
  ReadError,
  CannotOpen,
  TooLongPath,
  NoMemory,
  ErrorReadLink,
  CannotStat,
  HeaderCrcError,
  DecompressionError,
  Archive,
  Cured,
  Deleted,
  Quarantined,
  Moved,
  Ignored,
  NestingLimit,
  ProbablyInfected,
  InfectedModification,
  Infected,
  PackedBy,
  ImmunizedBy,
  NotEnoughMemory,
  Eradicated,
  Adware,
  Dialer,
  Joke,
  Riskware,
  Hacktool,
  Incurable,
  TotalVirusRecords,
  EngineVersion,
  ShellVersion,
};
inline constexpr std::size_t kOutputPhraseCount = 38;

struct OutputPhraseEntry {
  OutputPhrase phrase;
  parseType type;
  std::string_view text;
};

// The kOutputPhraseCount entries, in classification order (entry i is phrase i).
const OutputPhraseEntry* OutputPhraseTable();
const OutputPhraseEntry& PhraseEntry(OutputPhrase phrase);
std::string_view PhraseText(OutputPhrase phrase);
// Phrases written "object phrase name" (detections); the others follow a " - "
// separator.
bool IsDetectionPhrase(OutputPhrase phrase);
