// How the quarantine's items and the history's runs read, whatever their names hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordText.h"

namespace {

using kx::quarantine::Item;
using RunRecord = kx::quarantine::Run;
using kx::records::TextOfItem;
using kx::records::TextOfRun;
using kx::records::ThreatOfStatus;

// One status line as the scanner writes it, with the threat name expected from it; an empty threat
// means the status reports nothing found.
struct ThreatCase {
  std::string status;
  std::string threat;
};

class ThreatOfStatusCases : public ::testing::TestWithParam<ThreatCase> {};

TEST_P(ThreatOfStatusCases, NamesWhatTheStatusReportsFound) {
  EXPECT_EQ(ThreatOfStatus(GetParam().status), GetParam().threat);
}

// The cases include statuses from the quarantine test's hostile names, such as "Ok" and "moved to
// quarantine!", and these must give no threat.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ThreatOfStatusCases,
    ::testing::Values(ThreatCase{"infected with Eicar-Test-Signature", "Eicar-Test-Signature"},
                      // The longer phrase is the one, not "infected with" inside it.
                      ThreatCase{"probably infected with Heuristics.Broken", "Heuristics.Broken"},
                      ThreatCase{"infected with modification of Win.Trojan", "Win.Trojan"},
                      ThreatCase{"contains an advertising software Adware.X", "Adware.X"},
                      // Statuses that name nothing found.
                      ThreatCase{"archive ZIP", ""}, ThreatCase{"Ok", ""}, ThreatCase{"deleted!", ""},
                      ThreatCase{"moved to quarantine!", ""}, ThreatCase{"read error!", ""}, ThreatCase{"", ""}));

TEST(TextOfItem, SplitsThePathAndShowsAnyBytesOnOneLine) {
  Item item;
  // The folder part has a blank; the name has a line break, a 0xff byte, a comma and quotes.
  item.original_path = std::string("/win/Down loads/a\nb\xff, \"q\".com");
  item.threat = "Eicar-Test-Signature";
  item.size = 2048;
  item.quarantined_at = 1700000000;
  const kx::records::ItemText text = TextOfItem(item);
  EXPECT_EQ(text.folder, "/win/Down loads");
  // Only the line break and the 0xff byte become \x escapes with two lowercase hex digits; the
  // comma and the quotes are shown as they are.
  EXPECT_EQ(text.name, "a\\x0ab\\xff, \"q\".com");
  EXPECT_EQ(text.threat, "Eicar-Test-Signature");
  // Only checks that the size text holds a 2, leaving the exact size format open.
  EXPECT_NE(text.size.find("2"), std::string::npos) << text.size;
  EXPECT_FALSE(text.date.empty());
  // Nothing shown can break the list's line.
  for (const std::string* shown : {&text.name, &text.folder, &text.date, &text.size})
    EXPECT_EQ(shown->find('\n'), std::string::npos) << *shown;
}

struct EndingCase {
  RunRecord::Ending ending;
  std::string reason;
  std::string shown;
};

class RunEndingCases : public ::testing::TestWithParam<EndingCase> {};

TEST_P(RunEndingCases, SaysHowTheRunEnded) {
  RunRecord run;
  run.ending = GetParam().ending;
  run.reason = GetParam().reason;
  EXPECT_EQ(TextOfRun(run).ending, GetParam().shown);
}

// A run that never ended is shown as running or crashed, since a crash leaves it marked Running; a
// reason is added after "failed: ", with its bytes escaped.
INSTANTIATE_TEST_SUITE_P(Endings, RunEndingCases,
                         ::testing::Values(EndingCase{RunRecord::Ending::Finished, "", "finished"},
                                           EndingCase{RunRecord::Ending::Stopped, "", "stopped"},
                                           EndingCase{RunRecord::Ending::Failed, "", "failed"},
                                           EndingCase{RunRecord::Ending::Failed, "no base\xff", "failed: no base\\xff"},
                                           EndingCase{RunRecord::Ending::Running, "", "running or ended by a crash"}));

TEST(TextOfRun, NamesTheFirstTargetsAndCountsTheRest) {
  RunRecord run;
  // Four targets, the second ending in a line break.
  run.targets = {"/win/a", std::string("/win/b\n"), "/win/c", "/win/d"};
  run.objects = 20000;
  run.infected = 2;
  run.removed = 1;
  run.mode = "Fast";
  const kx::records::RunText text = TextOfRun(run);
  // The first two targets are shown, with the line break escaped, and the other two are only
  // counted.
  EXPECT_EQ(text.targets, "/win/a, /win/b\\x0a and 2 more");
  EXPECT_EQ(text.kind, "Check (fast)");
  EXPECT_EQ(text.found, "20000 objects, 2 infected, 1 removed or quarantined");
  // With cure set, the kind reads only "Cure", and the mode is not shown.
  run.cure = true;
  EXPECT_EQ(TextOfRun(run).kind, "Cure");
}

}  // namespace
