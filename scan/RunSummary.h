// The line that sums up a check or a cure when it ends ("20,000 objects checked in
// 1.6 s: 2 infected, 1 could not be read"), counted from the scanner's classified
// output lines. Plain C++.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "ParseType.h"
#include "RunEnd.h"

// How the user's locale writes numbers.
struct NumberFormat {
  std::string thousands_separator;  // empty: no grouping
  std::string grouping;             // as localeconv() gives it: sizes of the groups, last one repeats
  std::string decimal_point = ".";

  // The current LC_NUMERIC locale's.
  static NumberFormat FromLocale();
};

// 20000 as "20,000" (or "20.000", or "20000"), by the format's grouping.
std::string FormatCount(std::uint64_t count, const NumberFormat& format);
// A run's length: "1.6 s" below a minute, "2 min 5 s" below an hour, "1 h 2 min" beyond.
std::string FormatDuration(double seconds, const NumberFormat& format);

// What one run's output lines said, counted as they come.
class RunTally {
 public:
  // A new run: a check, or a cure of the result rows.
  void Start(bool cure);
  // One object line, as the scanner classified it: `depth` is the number of ">" in
  // front of the name (members of archives), `object` the name.
  void Count(const parseType& type, int depth, std::string_view object);

  bool cure() const { return cure_; }
  std::uint64_t objects() const { return objects_; }
  std::uint64_t infected() const { return infected_; }
  std::uint64_t suspicious() const { return suspicious_; }
  std::uint64_t unreadable() const { return unreadable_; }
  std::uint64_t incomplete() const { return incomplete_; }
  // Objects by what the run did to them at last (a file that could not be cured and
  // was then deleted counts as deleted).
  std::uint64_t cured() const { return Outcomes(Outcome::Cured); }
  std::uint64_t deleted() const { return Outcomes(Outcome::Deleted); }
  std::uint64_t not_cured() const { return Outcomes(Outcome::NotCured); }

 private:
  enum class Outcome { NotCured, Cured, Deleted };
  std::uint64_t Outcomes(Outcome outcome) const;

  bool cure_ = false;
  std::string last_object_;
  std::uint64_t objects_ = 0;
  std::uint64_t infected_ = 0;
  std::uint64_t suspicious_ = 0;
  std::uint64_t unreadable_ = 0;
  std::uint64_t incomplete_ = 0;
  // Only objects a cure or delete acted on: a handful per run.
  std::map<std::string, Outcome, std::less<>> outcomes_;
};

// The summary line of a run that ended as `end` after `seconds`, in the language of
// the program's message catalogue.
std::string SummaryText(const RunTally& tally, const RunEnd& end, double seconds, const NumberFormat& format);
// What the progress bar says while a run is on, `seconds` after its start: the
// objects so far, the whole seconds, and what was found.
std::string ProgressText(const RunTally& tally, double seconds, const NumberFormat& format);
