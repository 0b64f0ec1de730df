/*
 * Turns quarantine items and history runs into the text of their window columns, and pulls a
 * threat's name out of a scanner status. Item and run texts pass names through DisplayName and
 * times through DateText. ThreatOfStatus walks the output phrase table and keeps only the
 * detection phrases. Translated formats are filled in through GLib by the local Printf.
 */
#include "RecordText.h"

#include <glib.h>
#include <glib/gi18n.h>

#include "FileNames.h"
#include "OutputPhrases.h"
#include "ScannerOutput.h"

namespace kx::records {

namespace {

// Formats like printf through g_strdup_vprintf and returns a std::string copy, freeing GLib's
// buffer; the attribute lets the compiler check the arguments against the format.
std::string Printf(const char* format, ...) G_GNUC_PRINTF(1, 2);
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  gchar* text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result = text;
  g_free(text);
  return result;
}

std::string Count(std::int64_t count) { return std::to_string(count); }

}  // namespace

std::string DateText(std::int64_t seconds) {
  GDateTime* moment = g_date_time_new_from_unix_local(seconds);
  // A time GLib cannot represent in the local zone gives an empty text instead of a date.
  if (moment == nullptr) return std::string();
  // "%x %X": the locale's own order of day, month and year, and of the time.
  gchar* text = g_date_time_format(moment, "%x %H:%M");
  g_date_time_unref(moment);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

ItemText TextOfItem(const quarantine::Item& item) {
  ItemText text;
  text.name = DisplayName(BaseName(item.original_path));
  text.folder = DisplayName(DirName(item.original_path));
  text.threat = DisplayName(item.threat);
  text.date = DateText(item.quarantined_at);
  // A negative size is shown as 0 rather than wrapping to a huge unsigned number.
  gchar* size = g_format_size(static_cast<guint64>(item.size < 0 ? 0 : item.size));
  text.size = size;
  g_free(size);
  return text;
}

RunText TextOfRun(const quarantine::Run& run) {
  RunText text;
  text.started = DateText(run.started);
  // Only the stored names Fast and Advanced have their own word; an empty mode shows none, and any
  // other value reads as full.
  const std::string mode = run.mode == "Fast"       ? _("fast")
                           : run.mode == "Advanced" ? _("advanced")
                           : run.mode.empty()       ? std::string()
                                                    : _("full");
  if (run.cure)
    text.kind = _("Cure");
  else if (mode.empty())
    text.kind = _("Check");
  else
    text.kind = Printf(_("Check (%s)"), mode.c_str());
  // A run of many targets shows its first two: the rest is in the run's own view.
  constexpr std::size_t kShown = 2;
  // With targets a, b, c, d this gives "a, b and 2 more".
  for (std::size_t i = 0; i < run.targets.size() && i < kShown; ++i) {
    if (i > 0) text.targets += ", ";
    text.targets += DisplayName(run.targets[i]);
  }
  if (run.targets.size() > kShown)
    text.targets += Printf(_(" and %zu more"), run.targets.size() - kShown);
  // Counts that are zero add nothing: 10 objects, 2 infected and 1 cured read "10 objects, 2
  // infected, 1 cured".
  text.found = Printf(_("%s objects, %s infected"), Count(run.objects).c_str(), Count(run.infected).c_str());
  if (run.cured > 0) text.found += Printf(_(", %s cured"), Count(run.cured).c_str());
  if (run.removed > 0) text.found += Printf(_(", %s removed or quarantined"), Count(run.removed).c_str());
  if (run.incomplete > 0) text.found += Printf(_(", %s not wholly checked"), Count(run.incomplete).c_str());
  if (run.errors > 0) text.found += Printf(_(", %s errors"), Count(run.errors).c_str());
  switch (run.ending) {
    case quarantine::Run::Ending::Running: text.ending = _("running or ended by a crash"); break;
    case quarantine::Run::Ending::Finished: text.ending = _("finished"); break;
    case quarantine::Run::Ending::Stopped: text.ending = _("stopped"); break;
    case quarantine::Run::Ending::Failed:
      text.ending = run.reason.empty() ? _("failed") : Printf(_("failed: %s"), DisplayName(run.reason).c_str());
      break;
  }
  return text;
}

std::string ThreatOfStatus(const std::string& status) {
  if (!IsDetectionStatus(status)) return std::string();
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    const OutputPhrase phrase = table[i].phrase;
    if (!IsDetectionPhrase(phrase)) continue;
    const std::string_view text = table[i].text;
    // The first detection phrase, in table order, that starts the status wins. The threat is what
    // follows it, with its leading blanks removed, so "infected with Eicar" gives "Eicar". A
    // phrase followed by blanks only gives an empty text.
    if (status.compare(0, text.size(), text) != 0) continue;
    std::string threat = status.substr(text.size());
    const std::size_t start = threat.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : threat.substr(start);
  }
  return std::string();
}

}  // namespace kx::records
