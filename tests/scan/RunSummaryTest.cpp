// The line that sums up a run: counted from the scanner's own lines, worded for the
// user's language and numbers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "RunSummary.h"
#include "ScannerOutput.h"
#include "TestSupport.h"

namespace {

// The fields are the group separator, the grouping string (one byte per group size, as in
// localeconv), and the decimal point.
const NumberFormat kEnglish{",", "\3", "."};
const NumberFormat kGerman{".", "\3", ","};
// With no separator and an empty grouping string, digits are never grouped.
const NumberFormat kPlain{"", "", "."};

// Feeds the scanner's lines as the parser does.
RunTally Tally(bool cure, const std::vector<std::string>& lines) {
  // A fresh tally is started for the cure or check mode before any line is counted.
  RunTally tally;
  tally.Start(cure);
  for (const std::string& text : lines) {
    const ScannerLine line = ClassifyScannerLine(text);
    // Version lines, the identity line and unparsed lines are skipped, as only object lines count.
    if (line.kind != ScannerLine::Object) continue;
    // The leading '>' markers are dropped, and their count is the depth. For example,
    // ">/win/c.zip/x.exe" has depth 1 and the object "/win/c.zip/x.exe".
    std::string_view object = line.object.substr(static_cast<std::size_t>(line.depth));
    // A detection line leaves a blank after the name, and that blank is removed before counting.
    TrimTrailingSpace(object);
    tally.Count(line.type, line.depth, object);
  }
  return tally;
}

// Only the kind is set here, and every other field keeps its default.
RunEnd Ended(RunEnd::Kind kind) {
  RunEnd end;
  end.kind = kind;
  return end;
}

TEST(FormatCount, GroupsByTheLocalesRules) {
  struct Case {
    std::uint64_t count;
    NumberFormat format;
    const char* expected;
  };
  // For Indian grouping, 12345678 splits as 678, then pairs 45, 23 and 1, giving "1,23,45,678".
  // With "\3\177", 127 is CHAR_MAX, so only the last three digits are split off: "12345 678".
  const Case cases[] = {
      {0, kEnglish, "0"},
      {999, kEnglish, "999"},
      {1000, kEnglish, "1,000"},
      {20000, kEnglish, "20,000"},
      {1234567, kGerman, "1.234.567"},
      {1234567, kPlain, "1234567"},
      {18446744073709551615ull, kEnglish, "18,446,744,073,709,551,615"},
      // Indian grouping: the first group of three, then twos.
      {12345678, NumberFormat{",", "\3\2", "."}, "1,23,45,678"},
      // CHAR_MAX: no grouping beyond the first group.
      {12345678, NumberFormat{" ", "\3\177", "."}, "12345 678"},
      // A separator of more than one byte (a narrow no-break space).
      {1000, NumberFormat{"\u202f", "\3", "."}, "1\u202f000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCount(c.count, c.format), c.expected) << c.count;
}

TEST(FormatDuration, TenthsOfSecondsThenMinutesThenHours) {
  EXPECT_EQ(FormatDuration(0, kEnglish), "0.0 s");
  EXPECT_EQ(FormatDuration(1.63, kEnglish), "1.6 s");
  EXPECT_EQ(FormatDuration(1.63, kGerman), "1,6 s");
  EXPECT_EQ(FormatDuration(59.94, kEnglish), "59.9 s");
  // 59.96 rounds to 60.0 at one decimal, so it switches to minutes.
  EXPECT_EQ(FormatDuration(59.96, kEnglish), "1 min 0 s");
  EXPECT_EQ(FormatDuration(125.4, kEnglish), "2 min 5 s");
  // 3725 s is 1 h 2 min 5 s, and the seconds are dropped once hours appear.
  EXPECT_EQ(FormatDuration(3725, kEnglish), "1 h 2 min");
  // A negative duration is shown as zero.
  EXPECT_EQ(FormatDuration(-3, kEnglish), "0.0 s");
}

TEST(RunTally, CountsObjectsAndWhatWasFound) {
  const RunTally tally = Tally(false, {
                                          "Engine version: 1.0",
                                          "/win/a - Ok",
                                          "/win/b.com infected with Eicar",
                                          "/win/c.zip - archive ZIP",
                                          ">/win/c.zip/x.exe infected with Other",
                                          ">/win/c.zip/y.txt - Ok",
                                          "/win/d - cannot open file with error: Permission denied",
                                          "/win/e probably infected with Heuristic",
                                          "/win/f - not enough memory to extract!",
                                          "/win/g - scanning of this object is aborted",
                                          "/win/link - ignored because a link to scanned path",
                                          "/win/excluded - ignored because is specified in the ExcludePaths option",
                                          "/win/h.rar - archive RAR",
                                          ">/win/h.rar/z - decompression error!",
                                          "/win/Ok - Ok",
                                          "/win/folder - Ok",
                                      });
  // The ten objects are the depth-0 lines a to h.rar plus "Ok" and folder. Member lines and the
  // two "ignored" lines add none.
  EXPECT_EQ(tally.objects(), 10u);  // a to h.rar, "Ok" and folder; not the two passed over
  EXPECT_EQ(tally.infected(), 2u);
  EXPECT_EQ(tally.suspicious(), 1u);
  // The two unreadable objects are d (cannot open) and z (decompression error). The two incomplete
  // ones are f (not enough memory) and g (aborted).
  EXPECT_EQ(tally.unreadable(), 2u);
  EXPECT_EQ(tally.incomplete(), 2u);
  EXPECT_EQ(tally.cured() + tally.deleted() + tally.not_cured(), 0u);
}

// Whatever the summary of a check counts against an object, the object has a row
// naming it: no phrase of the grammar is counted without one.
TEST(RunTally, EveryObjectTheSummaryCountsGetsARow) {
  const OutputPhraseEntry* table = OutputPhraseTable();
  int counted = 0;
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    const std::string phrase(table[i].text);
    // A detection phrase follows the name directly and takes a name after it. Any other phrase
    // follows " - " with text appended.
    const std::string line =
        IsDetectionPhrase(table[i].phrase) ? "/win/x " + phrase + " Name" : "/win/x - " + phrase + "detail";
    const ScannerLine classified = ClassifyScannerLine(line);
    if (classified.kind != ScannerLine::Object) continue;
    RunTally tally;
    tally.Start(false);
    tally.Count(classified.type, 0, classified.object);
    // Only phrases that add to a finding counter are checked for needing a row.
    if (tally.infected() + tally.suspicious() + tally.unreadable() + tally.incomplete() == 0) continue;
    ++counted;
    EXPECT_TRUE(NeedsResultRow(classified.type)) << line;
  }
  // Detections of eight kinds, eight ways of an object not read, two of a scan cut short.
  EXPECT_EQ(counted, 18);
}

TEST(RunSummary, TheWordingOfEachEnd) {
  struct Case {
    const char* name;
    bool cure;
    std::vector<std::string> lines;
    RunEnd::Kind end;
    double seconds;
    const char* expected;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 19998; ++i) many.push_back("/win/f" + std::to_string(i) + " - Ok");
  // The archive, its infected member and the archive's own detection count as one object but two
  // infections.
  many.push_back("/win/v.zip - archive ZIP");  // an archive and its members are one object
  many.push_back(">/win/v.zip/a infected with A");
  many.push_back(">/win/v.zip/b - Ok");
  many.push_back("/win/v.zip infected with A");
  // The 19998 files, v.zip and u make 20000 objects, with u as the one unreadable.
  many.push_back("/win/u - read error!");
  // The first 5120 lines are all clean files, so the stopped summary has no findings.
  std::vector<std::string> stopped(many.begin(), many.begin() + 5120);
  // In "Cure", c is incurable and then deleted, so it counts as deleted only. d stays not cured,
  // and e, with no action, goes unmentioned.
  const Case cases[] = {
      {"Check", false, many, RunEnd::Finished, 1.6, "20,000 objects checked in 1.6 s: 2 infected, 1 could not be read"},
      {"Clean", false, {"/win/a - Ok"}, RunEnd::Finished, 0.04, "1 object checked in 0.0 s: nothing found"},
      {"Nothing", false, {}, RunEnd::Finished, 0.2, "0 objects checked in 0.2 s: nothing found"},
      {"Stopped", false, stopped, RunEnd::Stopped, 3, "Stopped after 5,120 objects"},
      {"StoppedWithFindings",
       false,
       {"/win/a infected with A", "/win/b - scanning of this object is aborted"},
       RunEnd::Stopped,
       1,
       "Stopped after 2 objects: 1 infected, 1 not wholly checked"},
      {"Failed", false, {"/win/a - Ok"}, RunEnd::ErrorStatus, 1, "Ended with an error after 1 object"},
      {"ActionsOfACheck",
       false,
       {"/win/a infected with A", "/win/a - deleted!", "/win/b probably infected with B"},
       RunEnd::Finished,
       0.5,
       "2 objects checked in 0.5 s: 1 infected, 1 suspicious, 1 deleted"},
      {"Cure",
       true,
       {"/win/a infected with A", "/win/a - cured!", "/win/b infected with B", "/win/b - cured!",
        "/win/c infected with C", "/win/c - incurable", "/win/c - deleted!", "/win/d infected with D",
        "/win/d - incurable", "/win/e infected with E"},
       RunEnd::Finished,
       2,
       "2 cured, 1 deleted, 1 could not be cured"},
      {"CureOfNothing", true, {"/win/a - Ok"}, RunEnd::Finished, 1, "Nothing was cured"},
      {"CureStoppedEarly", true, {}, RunEnd::Stopped, 1, "Cure stopped"},
      {"CureStopped", true, {"/win/a - cured!"}, RunEnd::Stopped, 1, "Cure stopped: 1 cured"},
      {"CureFailed", true, {"/win/a - write error!"}, RunEnd::Killed, 1, "Cure ended with an error: 1 could not be cured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The summary is built from the tally, how the run ended, the elapsed seconds and the number
    // format.
    EXPECT_EQ(SummaryText(Tally(c.cure, c.lines), Ended(c.end), c.seconds, kEnglish), c.expected);
  }
}

// While a run is on: the objects so far, whole seconds, and what was found.
TEST(RunSummary, TheProgressWhileARunIsOn) {
  const struct {
    const char* name;
    bool cure;
    std::vector<std::string> lines;
    double seconds;
    const char* expected;
  } cases[] = {
      {"Starting", false, {}, 0.4, "0 objects checked, 0 s"},
      {"One", false, {"/win/a - Ok"}, 1.9, "1 object checked, 1 s"},
      {"Found", false, {"/win/a - Ok", "/win/b infected with B"}, 75.5, "2 objects checked, 1 min 15 s: 1 infected"},
      {"Cure", true, {"/win/b - cured!"}, 3.2, "1 object, 3 s"},
  };
  // The seconds are cut to whole ones (1.9 gives 1 s), and a cure run says "object" without
  // "checked".
  for (const auto& c : cases)
    EXPECT_EQ(ProgressText(Tally(c.cure, c.lines), c.seconds, kEnglish), c.expected) << c.name;
}

// A base the scanner named as not used: what was found stands, and the line says the
// check was incomplete, not that it checked everything.
TEST(RunSummary, ABaseNotUsedMakesTheCheckIncomplete) {
  struct Case {
    const char* name;
    bool cure;
    std::vector<std::string> lines;
    RunEnd::Kind end;
    std::size_t unused_bases;
    const char* expected;
  };
  const Case cases[] = {
      {"FoundSomething", false, {"/win/a infected with A", "/win/b - Ok"}, RunEnd::Finished, 1,
       "Incomplete check of 2 objects in 0.5 s: 1 infected, 1 virus base could not be used"},
      {"FoundNothingEndsWithAnError", false, {"/win/b - Ok"}, RunEnd::ErrorStatus, 2,
       "Ended with an error after 1 object: 2 virus bases could not be used"},
      {"StoppedSaysNoMore", false, {"/win/b - Ok"}, RunEnd::Stopped, 1, "Stopped after 1 object"},
      {"Cure", true, {"/win/a - cured!"}, RunEnd::Finished, 3, "Cure incomplete: 1 cured, 3 virus bases could not be used"},
      {"AllBasesUsed", false, {"/win/a infected with A"}, RunEnd::Finished, 0, "1 object checked in 0.5 s: 1 infected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunEnd end = Ended(c.end);
    // Each entry stands for one base the scanner reported as not used. Only the count of entries
    // shows in the summary.
    for (std::size_t i = 0; i < c.unused_bases; ++i) end.unused_bases.push_back("/b" + std::to_string(i) + ": cannot be read");
    // Only a finished run counts as incomplete. An error or a stop reports its own end, and a stop
    // does not mention bases.
    EXPECT_EQ(end.Incomplete(), c.end == RunEnd::Finished && c.unused_bases > 0);
    EXPECT_EQ(SummaryText(Tally(c.cure, c.lines), end, 0.5, kEnglish), c.expected);
  }
}

TEST(RunSummary, ANewRunStartsFromNothing) {
  RunTally tally = Tally(false, {"/win/a infected with A", "/win/b - Ok"});
  // Start clears every counter and switches the mode to cure.
  tally.Start(true);
  EXPECT_EQ(tally.objects(), 0u);
  EXPECT_EQ(tally.infected(), 0u);
  EXPECT_TRUE(tally.cure());
}

// In German, with German numbers, from the German catalogue as the program uses it.
TEST(RunSummary, SpeaksTheUsersLanguage) {
  // The German catalogue is loaded as the program would load it, so the wording comes from its
  // translations.
  ASSERT_NO_FATAL_FAILURE(kxtest::SpeakGerman(KX_DE_CATALOGUE));

  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) lines.push_back("/win/f" + std::to_string(i) + " - Ok");
  lines.push_back("/win/v infected with B");
  lines.push_back("/win/w infected with B");
  lines.push_back("/win/u - read error!");
  // The 20000 clean files plus v, w and u give 20003, grouped with a dot, and the decimal uses a
  // comma.
  EXPECT_EQ(SummaryText(Tally(false, lines), Ended(RunEnd::Finished), 1.6, kGerman),
            "20.003 Objekte in 1,6 s geprüft: 2 infiziert, 1 nicht lesbar");
  EXPECT_EQ(SummaryText(Tally(false, {"/win/a - Ok"}), Ended(RunEnd::Stopped), 1, kGerman),
            "Angehalten nach 1 Objekt");
  // A cure run in German lists cured, deleted and incurable objects in that order.
  EXPECT_EQ(SummaryText(Tally(true, {"/win/a - cured!", "/win/b - deleted!", "/win/c - incurable"}),
                        Ended(RunEnd::Finished), 1, kGerman),
            "1 desinfiziert, 1 gelöscht, 1 nicht desinfizierbar");
}

}  // namespace
