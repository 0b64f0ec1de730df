// The flags that classify one scanner output line. Plain C++.
#pragma once

#include <cstdint>
#include <string>

// The flags that classify one scanner line; the value of each is its bit number.
enum __parseType {
  ERROR = 0,
  OK,
  OK_COMMA,
  SKIP_FILE,
  ACTION,
  ERROR_WITH_ACTION,
  CURED,
  MOVED,
  DELETED,
  RENAMED,
  SKIPPED,
  ERADICATED,
  MOD_INF_FILE,
  ARCHIVE,
  PACKED_BY,
  IMMUNIZED_BY,
  NESTING_LIMIT,
  PASSWORD_PROTECTED,
  INF_FILE,
  NOT_ENOUTH_MEMORY,
  TIRE,
  PROB_INF_FILE,
  CRC_ERROR,
  HEADER_CRC_ERROR,
  DECOMRESSION_ERROR,
  WITHOUT_TIRE,
  ADWARE,
  DIALERS,
  JOKES,
  RISKWARE,
  HACKTOOLS,
  IGNORED,
  INCURABLE,
  NOT_CALC,
  INFO,
  TOTAL_VIRUS_RECORDS,
  ENGINE_VERSION,
  SHELL_VERSION,
};

// A set of up to 64 __parseType flags.
class parseType {
 public:
  parseType() = default;
  parseType(__parseType a, __parseType b) { Set(a), Set(b); }
  parseType(__parseType a, __parseType b, __parseType c) { Set(a), Set(b), Set(c); }
  parseType(__parseType a, __parseType b, __parseType c, __parseType d) { Set(a), Set(b), Set(c), Set(d); }

  bool Has(__parseType flag) const { return (words_[flag / 32] >> (flag % 32)) & 1u; }
  bool Empty() const { return words_[0] == 0 && words_[1] == 0; }
  bool operator==(const parseType& other) const {
    return words_[0] == other.words_[0] && words_[1] == other.words_[1];
  }

 private:
  void Set(__parseType flag) { words_[flag / 32] |= 1u << (flag % 32); }
  std::uint32_t words_[2] = {0, 0};
};

// The names of the flags that have one, in ascending order, joined by "|".
std::string TranslateParseCodeToText(const parseType& type);
