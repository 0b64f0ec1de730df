// What the window takes from the updater's output: the line it shows, the last
// line, and the three values it writes into the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfHolder.h"
#include "UpdaterOutput.h"

namespace {

// Checks what UpdaterOutput keeps from the updater's lines and how ApplyUpdateValues moves it into
// the settings. Take returns the row to show, the same as the static Shown, and meanwhile records
// the last line with visible text and any engine version, virus-record count and last-update time
// from well-formed value lines. Values returns those, with a field left unset when no line
// reported it, and ApplyUpdateValues writes only the set fields into a ConfHolder. Feed passes
// lines to one output in order.
UpdaterOutput Feed(const std::vector<std::string>& lines) {
  UpdaterOutput output;
  for (const std::string& line : lines) output.Take(line);
  return output;
}

}  // namespace

// Per the table, trailing blanks and a CR are cut but leading blanks kept, control bytes and bytes
// that are not valid UTF-8 become lowercase \xNN escapes, and valid UTF-8 passes as it is.
TEST(UpdaterOutput, ShowsALineOnOneRowAsValidText) {
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {"Fetching daily.cvd", "Fetching daily.cvd"},
      {"Fetching daily.cvd\r", "Fetching daily.cvd"},  // CR LF output
      {"up to date   \t", "up to date"},
      {"  indented", "  indented"},
      {"", ""},
      {"   ", ""},
      {"bell\a and tab\tinside", "bell\\x07 and tab\\x09inside"},
      {"Latin-1 \xe9t\xe9", "Latin-1 \\xe9t\\xe9"},
      {"UTF-8 \xc3\xa9t\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d", "UTF-8 \xc3\xa9t\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"},
      {"escape \x1b[31mred", "escape \\x1b[31mred"},
  };
  for (const auto& c : cases) {
    UpdaterOutput output;
    EXPECT_EQ(output.Take(c.line), c.shown) << c.line;
    EXPECT_EQ(UpdaterOutput::Shown(c.line), c.shown) << c.line;
  }
}

TEST(UpdaterOutput, ALongLineIsCutBetweenCharacters) {
  // "é" is two bytes: with an odd byte in front, the limit falls inside one.
  const std::string line = "x" + [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\xc3\xa9";
    return text;
  }();
  // The text is 1 byte plus 4000; Shown keeps the kMaxLine - 1 bytes of whole characters before
  // the limit and drops the stray half byte rather than escaping it.
  const std::string shown = UpdaterOutput::Shown(line);
  EXPECT_EQ(shown.size(), UpdaterOutput::kMaxLine - 1);
  EXPECT_EQ(shown, line.substr(0, UpdaterOutput::kMaxLine - 1));
  EXPECT_EQ(shown.find("\\x"), std::string::npos);
}

// Lines that are empty, all blanks or a lone CR do not replace the last line; with no lines at all
// it is empty.
TEST(UpdaterOutput, TheLastLineIsTheLastThatSaysSomething) {
  EXPECT_EQ(Feed({}).LastLine(), "");
  EXPECT_EQ(Feed({"one", "two"}).LastLine(), "two");
  EXPECT_EQ(Feed({"one", "Update failed: mirror unreachable", "", "  ", "\r"}).LastLine(),
            "Update failed: mirror unreachable");
}

TEST(UpdaterOutput, ReadsTheThreeValueLines) {
  // The Checking and Update finished lines carry no value and leave the values alone.
  const UpdaterOutput output = Feed({"Checking http://127.0.0.1:8080/daily.cvd", "Engine version: 1.0.7",
                                     "Total virus records: 8712345", "Last update: 2026-12-13 04:05:06",
                                     "Update finished: daily.cvd"});
  UpdateValues expected;
  expected.engine_version = "1.0.7";
  expected.total_virus_records = 8712345;
  expected.last_update = "2026-12-13 04:05:06";
  EXPECT_EQ(output.Values(), expected);
  EXPECT_EQ(output.LastLine(), "Update finished: daily.cvd");
}

// A value line counts only with the exact, case-sensitive label at the line's start followed by
// one blank, a count of plain digits no larger than 2147483647, or a time of exactly the form
// YYYY-MM-DD HH:MM:SS.
TEST(UpdaterOutput, IgnoresValueLinesThatAreNotWellFormed) {
  const std::vector<std::string> lines = {
      "Engine version: ",                        // no value
      "Engine version:1.0.7",                    // no blank after the colon
      "engine version: 1.0.7",                   // another case
      "Total virus records: -5",                 // a sign
      "Total virus records: 12 signatures",      // more than a number
      "Total virus records: 2147483648",         // beyond the store's integer
      "Total virus records: 99999999999999999",  // far beyond
      "Total virus records: ",
      "Last update: yesterday",
      "Last update: 2026-12-13",
      "Last update: 2026-12-13 04:05:06 UTC",
      "Last update: 2026/12/13 04:05:06",
      "The line Engine version: 1.0 is no value line",
  };
  for (const std::string& line : lines) {
    UpdaterOutput output;
    output.Take(line);
    // A default UpdateValues means that the line reported nothing.
    EXPECT_EQ(output.Values(), UpdateValues()) << line;
  }
}

TEST(UpdaterOutput, ALaterValueLineReplacesAnEarlierOne) {
  const UpdaterOutput output =
      Feed({"Total virus records: 2147483647", "Engine version: 0.9", "Engine version: 1.0.7", "Total virus records: 007"});
  // Leading zeros are accepted: "007" gives 7, and it replaces the earlier 2147483647.
  EXPECT_EQ(output.Values().total_virus_records, 7);
  EXPECT_EQ(output.Values().engine_version, "1.0.7");
  // 2147483647 itself is accepted, so the limit is inclusive.
  EXPECT_EQ(Feed({"Total virus records: 2147483647"}).Values().total_virus_records, 2147483647);
}

TEST(ApplyUpdateValues, WritesOnlyTheValuesReported) {
  ConfHolder store;
  store.SetValueS("EngineVersion", "0.9");
  store.SetInt("TotalVirusRecord", 12);
  store.SetValueS("LastUpdate", "2020-01-01 00:00:00");

  UpdateValues some;
  some.total_virus_records = 8712345;
  ApplyUpdateValues(store, some);
  EXPECT_EQ(store.GetValueS("EngineVersion"), "0.9");
  EXPECT_EQ(store.GetInt("TotalVirusRecord"), 8712345);
  EXPECT_EQ(store.GetValueS("LastUpdate"), "2020-01-01 00:00:00");

  UpdateValues all;
  all.engine_version = "1.0.7";
  // A count of 0 is written as well, so a reported zero differs from a count not reported.
  all.total_virus_records = 0;
  all.last_update = "2026-12-13 04:05:06";
  ApplyUpdateValues(store, all);
  EXPECT_EQ(store.GetValueS("EngineVersion"), "1.0.7");
  EXPECT_EQ(store.GetInt("TotalVirusRecord"), 0);
  EXPECT_EQ(store.GetValueS("LastUpdate"), "2026-12-13 04:05:06");
}
