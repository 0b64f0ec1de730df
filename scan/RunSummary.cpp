/*
 * Builds the texts shown for a run. RunTally::Start resets the tally and fixes whether the run is
 * a cure, and Count is then fed every parsed line. SummaryText turns the tally and the RunEnd into
 * the closing line, and ProgressText turns the tally into the running line. Counts are grouped
 * with the locale's NumberFormat, and the words go through gettext.
 */
#include "RunSummary.h"

#include <libintl.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "ScannerOutput.h"

// The program's message catalogue is the default text domain.
#define _(text) gettext(text)

namespace {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The first call measures the text with a null buffer and the second writes it. va_copy is needed
// because the first vsnprintf uses up the argument list. Writing size + 1 bytes puts the
// terminator into std::string's own null slot. A negative size gives an empty text.
std::string Format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  va_list again;
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, pattern, arguments);
  va_end(arguments);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  va_end(again);
  return text;
}

// ngettext takes an unsigned long; beyond that every language says "many".
unsigned long PluralCount(std::uint64_t count) {
  // Counts that do not fit an unsigned long are clamped to its maximum, and only the plural form
  // is chosen from it.
  return count > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(count);
}

bool IsDetection(const parseType& type) {
  // PROB_INF_FILE is left out here, because it is counted separately as suspicious.
  return type.Has(INF_FILE) || type.Has(MOD_INF_FILE) || type.Has(ADWARE) || type.Has(DIALERS) || type.Has(JOKES) ||
         type.Has(RISKWARE) || type.Has(HACKTOOLS);
}

// A cure that failed: the object has no cure, or it could not be written.
bool IsNotCured(const parseType& type) {
  // An action error that comes with either CRC error flag is not counted as a failed cure.
  return type.Has(INCURABLE) ||
         (type.Has(ACTION) && type.Has(ERROR_WITH_ACTION) && !type.Has(CRC_ERROR) && !type.Has(HEADER_CRC_ERROR));
}

}  // namespace

NumberFormat NumberFormat::FromLocale() {
  NumberFormat format;
  const lconv* conventions = std::localeconv();
  if (conventions == nullptr) return format;
  format.thousands_separator = conventions->thousands_sep ? conventions->thousands_sep : "";
  format.grouping = conventions->grouping ? conventions->grouping : "";
  // An empty or missing decimal point keeps NumberFormat's default.
  if (conventions->decimal_point != nullptr && conventions->decimal_point[0] != '\0')
    format.decimal_point = conventions->decimal_point;
  return format;
}

std::string FormatCount(std::uint64_t count, const NumberFormat& format) {
  const std::string digits = std::to_string(count);
  // Without a separator or a grouping, the digits stay ungrouped.
  if (format.thousands_separator.empty() || format.grouping.empty()) return digits;
  // Groups from the right: each entry of `grouping` is the size of the next group,
  // the last one repeats, CHAR_MAX (or a size <= 0) ends the grouping.
  std::vector<std::size_t> cuts;  // positions, counted from the right, where a separator goes
  std::size_t position = 0;
  std::size_t index = 0;
  int size = format.grouping[0];
  for (;;) {
    if (size <= 0 || size == CHAR_MAX) break;
    position += static_cast<std::size_t>(size);
    // For "1234567" with grouping {3}, the cuts are 3 and 6, and the loop stops at 9 because 9 is
    // at least 7 digits. Once index reaches the last entry, size keeps its value, so the last
    // group size repeats.
    if (position >= digits.size()) break;
    cuts.push_back(position);
    if (index + 1 < format.grouping.size()) size = format.grouping[++index];
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t from_right = digits.size() - i;
    // The separator goes before the digit whose count from the right equals a cut: for i = 1 that
    // count is 6, giving "1,234,567".
    for (std::size_t cut : cuts)
      if (cut == from_right) grouped += format.thousands_separator;
    grouped += digits[i];
  }
  return grouped;
}

std::string FormatDuration(double seconds, const NumberFormat& format) {
  // Negatives and NaN become 0, because every comparison with NaN is false.
  if (!(seconds > 0)) seconds = 0;
  const long long tenths = std::llround(seconds * 10);
  // Under a minute the text shows tenths: 59.94 s gives 599 tenths and "59.9 s". 59.96 s gives 600
  // tenths and goes on to the minutes branch as "1 min 0 s".
  if (tenths < 600)
    return Format(_("%s s"), (std::to_string(tenths / 10) + format.decimal_point + std::to_string(tenths % 10)).c_str());
  const long long whole = std::llround(seconds);
  if (whole < 3600) return Format(_("%lld min %lld s"), whole / 60, whole % 60);
  // Hours drop the seconds: 3725 s gives "1 h 2 min".
  return Format(_("%lld h %lld min"), whole / 3600, whole / 60 % 60);
}

void RunTally::Start(bool cure) {
  *this = RunTally();
  cure_ = cure;
}

void RunTally::Count(const parseType& type, int depth, std::string_view object) {
  // An object's lines come together; objects passed over on purpose were not checked.
  if (depth == 0 && object != last_object_ && !type.Has(SKIPPED)) {
    last_object_.assign(object);
    ++objects_;
  }
  if (IsDetection(type)) ++infected_;
  if (type.Has(PROB_INF_FILE)) ++suspicious_;
  if (IsUnreadableObject(type)) ++unreadable_;
  if (IsIncompleteObject(type)) ++incomplete_;
  Outcome outcome;
  // A line counts as Deleted before Cured, and as Cured before NotCured. NotCured counts only in a
  // cure run, and any other line leaves the outcomes unchanged.
  if (type.Has(DELETED)) {
    outcome = Outcome::Deleted;
  } else if (type.Has(CURED) || type.Has(ERADICATED)) {
    outcome = Outcome::Cured;
  } else if (cure_ && IsNotCured(type)) {
    outcome = Outcome::NotCured;
  } else {
    return;
  }
  // A file that had no cure and was deleted then ends deleted; nothing undoes a
  // deletion or a cure.
  auto [entry, added] = outcomes_.try_emplace(std::string(object), outcome);
  // try_emplace keeps the first outcome, and a later Deleted or Cured overwrites it. For example,
  // NotCured followed by Deleted ends as Deleted.
  if (!added && outcome != Outcome::NotCured) entry->second = outcome;
}

std::uint64_t RunTally::Outcomes(Outcome outcome) const {
  // Each call walks all the objects that have an outcome.
  std::uint64_t count = 0;
  for (const auto& entry : outcomes_)
    if (entry.second == outcome) ++count;
  return count;
}

std::string SummaryText(const RunTally& tally, const RunEnd& end, double seconds, const NumberFormat& format) {
  std::vector<std::string> parts;
  auto add = [&](std::uint64_t count, const char* text) {
    // Zero counts are left out of the findings.
    if (count > 0) parts.push_back(Format(text, FormatCount(count, format).c_str()));
  };
  if (!tally.cure()) {
    add(tally.infected(), _("%s infected"));
    add(tally.suspicious(), _("%s suspicious"));
  }
  add(tally.cured(), _("%s cured"));
  add(tally.deleted(), _("%s deleted"));
  if (tally.cure()) add(tally.not_cured(), _("%s could not be cured"));
  add(tally.unreadable(), _("%s could not be read"));
  add(tally.incomplete(), _("%s not wholly checked"));
  // Unused bases are not mentioned after a stop.
  if (end.kind != RunEnd::Stopped && !end.unused_bases.empty())
    parts.push_back(Format(ngettext("%s virus base could not be used", "%s virus bases could not be used",
                                    PluralCount(end.unused_bases.size())),
                           FormatCount(end.unused_bases.size(), format).c_str()));
  std::string findings;
  for (const std::string& part : parts) findings += (findings.empty() ? "" : ", ") + part;

  if (tally.cure()) {
    if (end.kind == RunEnd::Stopped)
      return findings.empty() ? _("Cure stopped") : Format(_("Cure stopped: %s"), findings.c_str());
    if (end.Failed())
      return findings.empty() ? _("Cure ended with an error") : Format(_("Cure ended with an error: %s"), findings.c_str());
    // Incomplete requires unused bases, so findings is never empty at this point.
    if (end.Incomplete()) return Format(_("Cure incomplete: %s"), findings.c_str());
    return findings.empty() ? _("Nothing was cured") : findings;
  }
  const std::string objects = FormatCount(tally.objects(), format);
  const unsigned long n = PluralCount(tally.objects());
  std::string head;
  // A stop is checked before a failure and a failure before an incomplete check. Only a clean end
  // adds "nothing found" when findings is empty.
  if (end.kind == RunEnd::Stopped) {
    head = Format(ngettext("Stopped after %s object", "Stopped after %s objects", n), objects.c_str());
  } else if (end.Failed()) {
    head = Format(ngettext("Ended with an error after %s object", "Ended with an error after %s objects", n),
                  objects.c_str());
  } else if (end.Incomplete()) {
    // What was found stands; that nothing else was is not known.
    head = Format(ngettext("Incomplete check of %s object in %s", "Incomplete check of %s objects in %s", n),
                  objects.c_str(), FormatDuration(seconds, format).c_str());
  } else {
    head = Format(ngettext("%s object checked in %s", "%s objects checked in %s", n), objects.c_str(),
                  FormatDuration(seconds, format).c_str());
    if (findings.empty()) findings = _("nothing found");
  }
  return findings.empty() ? head : head + ": " + findings;
}

std::string ProgressText(const RunTally& tally, double seconds, const NumberFormat& format) {
  const std::string objects = FormatCount(tally.objects(), format);
  const unsigned long n = PluralCount(tally.objects());
  // Whole seconds: a tenth that changes every tick would be noise.
  const double whole = std::floor(seconds > 0 ? seconds : 0);
  const std::string elapsed =
      whole < 60 ? Format(_("%s s"), std::to_string(static_cast<long long>(whole)).c_str()) : FormatDuration(whole, format);
  std::string text = tally.cure() ? Format(ngettext("%s object, %s", "%s objects, %s", n), objects.c_str(), elapsed.c_str())
                                  : Format(ngettext("%s object checked, %s", "%s objects checked, %s", n),
                                           objects.c_str(), elapsed.c_str());
  // Only a check run shows infections while it is running.
  if (!tally.cure() && tally.infected() > 0)
    text += ": " + Format(_("%s infected"), FormatCount(tally.infected(), format).c_str());
  return text;
}
