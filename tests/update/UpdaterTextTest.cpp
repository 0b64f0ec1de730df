// The updater's lines as the window shows them: in English as written, in German
// translated with their names, numbers and the system's words kept.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "UpdaterText.h"

namespace {

// Runs each line of kCases through ShownUpdaterLine twice: under the C locale it must come back
// unchanged, and with the German catalogue loaded it must read as the german column. The table
// shows that only the updater's known sentences are translated, and that the names, paths, hosts
// and numbers they carry are kept as written, even when they look like the updater's own words. A
// known label such as "Update failed: " is translated while an unknown rest after it stays
// English. Lines that match no sentence, a bare "Fetched" among them, come back unchanged.
struct Case {
  const char* line;    // as the updater writes it
  const char* german;  // as the window shows it in German
};

// Names that look like the updater's own words stay names.
const Case kCases[] = {
    {"Reading the update list /var/korvex/bases/update.kvl", "Die Aktualisierungsliste /var/korvex/bases/update.kvl wird gelesen"},
    {"Asking current.cvd.clamav.net for the database versions",
     "current.cvd.clamav.net wird nach den Versionen der Virendatenbanken gefragt"},
    {"No answer from current.cvd.clamav.net; the mirrors are asked instead",
     "Keine Antwort von current.cvd.clamav.net; stattdessen werden die Spiegel gefragt"},
    {"Checking daily at database.clamav.net, db.local.example", "daily wird bei database.clamav.net, db.local.example abgefragt"},
    {"Checking http://127.0.0.1:9/daily.cvd", "http://127.0.0.1:9/daily.cvd wird abgefragt"},
    {"Fetched daily.cvd", "daily.cvd geholt"},
    {"Fetched Checking at is up to date", "Checking at is up to date geholt"},
    {"main.cvd is up to date", "main.cvd ist aktuell"},
    {"The virus bases are up to date", "Die Virendatenbanken sind aktuell"},
    {"Engine version: 1.0.7", "Engine-Version: 1.0.7"},
    {"Total virus records: 8700000", "Virensignaturen insgesamt: 8700000"},
    {"Last update: 2026-12-13 18:00:00", "Letzte Aktualisierung: 2026-12-13 18:00:00"},
    {"Using the proxy server cache.example:3128", "Der Proxy-Server cache.example:3128 wird verwendet"},
    {"daily: no connection, or no answer within 30 seconds (Could not resolve host: x)",
     "daily: keine Verbindung oder keine Antwort innerhalb von 30 Sekunden (Could not resolve host: x)"},
    {"daily: the server sent more than 300 MiB; the old daily.cld stays in use",
     "daily: Der Server hat mehr als 300 MiB gesendet; die bisherige Datei daily.cld bleibt in Gebrauch"},
    {"a: b.cvd: the database failed its signature check; the old a: b.cvd stays in use",
     "a: b.cvd: Die Virendatenbank hat ihre Signaturprüfung nicht bestanden; die bisherige Datei a: b.cvd bleibt in Gebrauch"},
    {"Update failed: daily: the disk is full (and more, see above)",
     "Aktualisierung fehlgeschlagen: daily: Der Datenträger ist voll (und weitere, siehe oben)"},
    {"Update failed: daily: the server asks to try again later",
     "Aktualisierung fehlgeschlagen: daily: Der Server bittet, es später noch einmal zu versuchen"},
    {"Update failed: libclamav cannot start", "Aktualisierung fehlgeschlagen: libclamav kann nicht starten"},
    {"Update failed: no mirror answers", "Aktualisierung fehlgeschlagen: no mirror answers"},
    {"Update failed: no update source is enabled in /var/korvex/bases/update.kvl and /home/u/a and b.kvl",
     "Aktualisierung fehlgeschlagen: In /var/korvex/bases/update.kvl und /home/u/a and b.kvl ist keine "
     "Aktualisierungsquelle eingeschaltet"},
    {"Update failed: no update source is enabled in /home/u/update.kvl (and more, see above)",
     "Aktualisierung fehlgeschlagen: In /home/u/update.kvl ist keine Aktualisierungsquelle eingeschaltet (und "
     "weitere, siehe oben)"},
    {"Update finished: daily.cld, bytecode.cvd", "Aktualisierung abgeschlossen: daily.cld, bytecode.cvd"},
    {"The settings file /home/u/my \"korvex\".ini cannot be read; the default settings are used",
     "Die Einstellungsdatei /home/u/my \"korvex\".ini kann nicht gelesen werden; die Standardeinstellungen werden verwendet"},
    // Not the updater's words: as they are.
    {"daily: something else went wrong", "daily: something else went wrong"},
    {"mirror answered 404 for daily.cvd", "mirror answered 404 for daily.cvd"},
    {"Fetched", "Fetched"},
    {"", ""},
};

// No catalogue is loaded here, so every row's English line is its own expectation.
TEST(ShownUpdaterLine, ReadsAsWrittenWithoutACatalogue) {
  // Setting the C locale first means the English column is expected back whatever locale an
  // earlier test left set.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  for (const Case& c : kCases) EXPECT_EQ(ShownUpdaterLine(c.line), c.line);
}

// With the German catalogue as the program uses it.
TEST(ShownUpdaterLine, ReadsInGermanWithItsNamesKept) {
  // If loading the catalogue fails the test stops here, so no row is compared against untranslated
  // output.
  ASSERT_NO_FATAL_FAILURE(kxtest::SpeakGerman(KX_DE_CATALOGUE));
  // The row's English line is streamed with a failure, since the German text alone may not tell
  // which row it was.
  for (const Case& c : kCases) EXPECT_EQ(ShownUpdaterLine(c.line), c.german) << c.line;
}

}  // namespace
