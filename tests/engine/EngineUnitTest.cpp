// The scanner's parts that need no engine run: the output lines as the front-end
// reads them, the meaning of signature names, base names, the command line, the
// report of a scan tree and the actions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>
#include <cerrno>
#include <string>
#include <vector>

#include "Bases.h"
#include "Detection.h"
#include "OutputLine.h"
#include "Runner.h"
#include "ScanEngine.h"
#include "ScanLog.h"
#include "ScanTree.h"
#include "OutputText.h"
#include "ScannerOutput.h"
#include "Arguments.h"
#include "EngineSettings.h"
#include "Supervisor.h"
#include "TestSupport.h"

using namespace kx::engine;

namespace {

// The object name the front-end takes from a line: depth markers removed, trailing
// blanks trimmed and escapes decoded, as its parser does.
std::string ParsedObject(const ScannerLine& line) {
  std::string_view object = line.object.substr(line.depth);
  TrimTrailingSpace(object);
  return DecodeOutputText(object);
}

// Hostile names and texts: status phrases as whole directory names, inside names
// and after blanks, every control character, depth markers, trailing blanks,
// backslashes, bytes that are not UTF-8, and texts after a phrase that hold phrases.
struct LineCase {
  const char* what;
  int depth;
  std::string path;
  Phrase phrase;
  std::string rest;
};

std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases = {
      {"plain path", 0, "/a/b.txt", Phrase::Ok, ""},
      {"dash in a name", 0, "/a/my-dir/f", Phrase::Ok, ""},
      {"member", 2, "/a/b.zip/c.tar/d", Phrase::Ok, ""},
      {"Ok inside a clean name", 0, "/home/u/Okra/a.txt", Phrase::Ok, ""},
      {"Ok, inside a name", 0, "/x/Ok,y", Phrase::Ok, ""},
      {"detection phrase in a clean name", 0, "/x/evil infected with Y", Phrase::Ok, ""},
      {"Ok in an infected name", 0, "/home/u/Oktober/x.exe", Phrase::Infected, "Eicar"},
      {"archive directory", 0, "/win/archive/eicar.com", Phrase::Infected, "Eicar"},
      {"fake Ok line in an infected name", 0, "/t/a - Ok", Phrase::Infected, "Eicar"},
      {"fake detection in a clean name", 0, "/t/a infected with X - Ok", Phrase::Ok, ""},
      {"probably before infected with", 0, "/t/x probably", Phrase::Infected, "Eicar"},
      {"probably as a whole name", 0, "/t/probably", Phrase::ProbablyInfected, "Heur"},
      {"modification of after the phrase", 0, "/t/m", Phrase::Infected, "modification of X"},
      {"version phrase in a name", 0, "/t/Total virus records: 9", Phrase::Infected, "E"},
      {"version phrase as a relative name", 0, "Engine version: 1", Phrase::Ok, ""},
      {"Ok in a signature name", 0, "/t/v.com", Phrase::Infected, "Win.Trojan.Okrum"},
      {"status in a signature name", 0, "/t/v.com", Phrase::Infected, "X - Ok"},
      {"detection in a signature name", 0, "/t/v.com", Phrase::Infected, "X infected with Y"},
      {"newline and carriage return", 0, "/t/a\nb\rc\td", Phrase::Ok, ""},
      {"a whole fake line after a newline", 0, "/t/a\n/t/b.com infected with X", Phrase::Ok, ""},
      {"leading depth marker", 0, ">x.com", Phrase::Ok, ""},
      {"trailing blanks", 0, "/t/important.doc  ", Phrase::Infected, "E"},
      {"trailing blank, clean", 0, "/t/a b ", Phrase::Ok, ""},
      {"leading marker on a member", 1, ">x.zip/y", Phrase::Ok, ""},
      {"archive phrase in an archive name", 0, "/t/archive.zip", Phrase::Archive, " ZIP"},
      {"skipped in an archive name", 0, "/t/skipped.zip", Phrase::Archive, " ZIP"},
      {"error text", 0, "/t/f", Phrase::CannotOpen, "Permission denied"},
      {"incurable", 0, "/t/incurable", Phrase::Incurable, ""},
      {"deleted", 0, "/t/Ok deleted!", Phrase::Deleted, ""},
      {"quarantined", 0, "/t/a - moved! - deleted! moved to quarantine!", Phrase::Quarantined, ""},
      {"cured! directory", 0, "/t/cured!/x.com", Phrase::Infected, "E"},
      {"nesting limit", 3, "/t/a/b/c/d.zip", Phrase::NestingLimit, ""},
      {"adware", 0, "/t/a.exe", Phrase::Adware, "PUA.Win.Adware.X"},
      {"suspicious", 1, "/t/a.zip/b", Phrase::ProbablyInfected, "Heuristics.X"},
      {"backslashes", 0, "/t/a\\b\\x41\\\\", Phrase::Infected, "E"},
      {"not UTF-8", 0, "/t/caf\xe9 \xff.com", Phrase::Infected, "E"},
      {"recode character and slash", 0, "/t/a\n..\nvictim.txt", Phrase::Infected, "E"},
  };
  for (int c = 1; c < 0x20; ++c)
    cases.push_back({"control character", 0, "/t/c" + std::string(1, static_cast<char>(c)) + "x", Phrase::Infected, "E"});
  cases.push_back({"delete character", 0, "/t/c\x7fx", Phrase::Infected, "E"});
  return cases;
}

}  // namespace

TEST(ScannerLines, FrontEndReadsExactlyWhatTheScannerWrote) {
  for (const LineCase& c : LineCases()) {
    const std::string line = ObjectLine(c.depth, c.path, c.phrase, c.rest);
    SCOPED_TRACE(std::string(c.what) + ": " + line);
    for (const char byte : line) EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f);
    const ScannerLine parsed = ClassifyScannerLine(line);
    ASSERT_EQ(parsed.kind, ScannerLine::Object);
    EXPECT_TRUE(parsed.type == PhraseEntry(c.phrase).type) << TranslateParseCodeToText(parsed.type);
    EXPECT_EQ(parsed.depth, c.depth);
    EXPECT_EQ(ParsedObject(parsed), c.path);
    const std::string status = DecodeOutputText(parsed.status);
    EXPECT_EQ(status.substr(0, PhraseText(c.phrase).size()), PhraseText(c.phrase));
    const std::string rest = status.substr(PhraseText(c.phrase).size());
    EXPECT_EQ(rest, IsDetectionPhrase(c.phrase) && !c.rest.empty() ? " " + c.rest : c.rest);
  }
}

// Scanner and front-end share one phrase table: a line written with any phrase of it
// is read back as that phrase, at any depth.
TEST(ScannerLines, EveryPhraseOfTheTableReadsBackAsItself) {
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    const OutputPhraseEntry& entry = table[i];
    ASSERT_EQ(static_cast<std::size_t>(entry.phrase), i);
    if (entry.type.Has(INFO)) continue;
    for (int depth : {0, 2}) {
      const std::string line = ObjectLine(depth, "/t/f.bin", entry.phrase, "Some.Name");
      SCOPED_TRACE(line);
      const ScannerLine parsed = ClassifyScannerLine(line);
      ASSERT_EQ(parsed.kind, ScannerLine::Object);
      EXPECT_TRUE(parsed.type == entry.type) << TranslateParseCodeToText(parsed.type);
      EXPECT_EQ(parsed.depth, depth);
      EXPECT_EQ(ParsedObject(parsed), "/t/f.bin");
      EXPECT_EQ(parsed.status.substr(0, entry.text.size()), entry.text);
    }
  }
}

// Names are written as they are; only what would change the reading is escaped.
TEST(ScannerLines, NamesAreVerbatimButForTheEscapes) {
  EXPECT_EQ(ObjectLine(0, "/win/archive/eicar.com", Phrase::Infected, "Eicar"),
            "/win/archive/eicar.com infected with Eicar");
  EXPECT_EQ(ObjectLine(0, "/home/u/My Ok files/x", Phrase::Ok, ""), "/home/u/My Ok files/x - Ok");
  EXPECT_EQ(ObjectLine(0, "/t/v.com", Phrase::Infected, "Win.Trojan.Okrum"), "/t/v.com infected with Win.Trojan.Okrum");
  EXPECT_EQ(ObjectLine(0, "/t/a", Phrase::Archive, " ZIP"), "/t/a - archive ZIP");
  EXPECT_EQ(ObjectLine(1, "/t/a/b", Phrase::Ok, ""), ">/t/a/b - Ok");
  EXPECT_EQ(ObjectLine(0, "/t/a\nb\\c", Phrase::Ok, ""), "/t/a\\x0ab\\\\c - Ok");
  EXPECT_EQ(ObjectLine(0, ">x ", Phrase::Ok, ""), "\\x3ex\\x20 - Ok");
  EXPECT_EQ(ObjectLine(0, "/t/x probably", Phrase::Infected, "E"), "/t/x\\x20probably infected with E");
  EXPECT_EQ(ObjectLine(0, "/t/v", Phrase::Infected, "X - Ok"), "/t/v infected with X\\x20- Ok");
}

TEST(ScannerLines, VersionLinesAreReadAsVersions) {
  // The classification refers into the line, which must outlive it.
  const std::string records_line = VersionLine("Total virus records:", "12");
  const std::string engine_line = VersionLine("Engine version:", "1.4.6");
  const ScannerLine records = ClassifyScannerLine(records_line);
  EXPECT_EQ(records.kind, ScannerLine::Version);
  EXPECT_TRUE(records.type.Has(TOTAL_VIRUS_RECORDS));
  EXPECT_EQ(records.value, "12");
  const ScannerLine engine = ClassifyScannerLine(engine_line);
  EXPECT_TRUE(engine.type.Has(ENGINE_VERSION));
  EXPECT_EQ(engine.value, "1.4.6");
}

TEST(Detections, KindsFromSignatureNames) {
  const struct {
    const char* name;
    FindingKind kind;
    const char* shown;
  } cases[] = {
      {"Eicar-Test-Signature.UNOFFICIAL", FindingKind::Infected, "Eicar-Test-Signature"},
      {"Win.Trojan.Agent-1", FindingKind::Infected, "Win.Trojan.Agent-1"},
      {"Heuristics.Phishing.Email.SpoofedDomain", FindingKind::Suspicious, "Heuristics.Phishing.Email.SpoofedDomain"},
      {"PUA.Win.Adware.Foo-1", FindingKind::Adware, "PUA.Win.Adware.Foo-1"},
      {"Win.Adware.Bar.UNOFFICIAL", FindingKind::Adware, "Win.Adware.Bar"},
      {"PUA.Win.Dialer.X", FindingKind::Dialer, "PUA.Win.Dialer.X"},
      {"Win.Joke.Y", FindingKind::Joke, "Win.Joke.Y"},
      {"Doc.Hoax.Z", FindingKind::Joke, "Doc.Hoax.Z"},
      {"PUA.Win.Tool.HackTool.N", FindingKind::Hacktool, "PUA.Win.Tool.HackTool.N"},
      {"PUA.Win.Tool.Packed.M", FindingKind::Riskware, "PUA.Win.Tool.Packed.M"},
      {"Heuristics.Limits.Exceeded.MaxRecursion", FindingKind::NestingLimit, ""},
      {"Heuristics.Limits.Exceeded.MaxFileSize", FindingKind::SizeLimit, ""},
      {"Heuristics.Limits.Exceeded.MaxScanSize", FindingKind::SizeLimit, ""},
      {"Heuristics.Limits.Exceeded.MaxScanTime", FindingKind::TimeLimit, ""},
      {".UNOFFICIAL", FindingKind::Infected, ".UNOFFICIAL"},
  };
  for (const auto& c : cases) {
    const Finding finding = ClassifyDetection(c.name);
    EXPECT_EQ(finding.kind, c.kind) << c.name;
    EXPECT_EQ(finding.name, c.shown) << c.name;
  }
}

TEST(Bases, KindOfABaseFromItsName) {
  const struct {
    const char* name;
    const char* load_name;
  } cases[] = {{"eicar.ndb.vdb", "eicar.ndb"}, {"eicar.NDB.VDB", "eicar.ndb"}, {"main.cvd.vdb", "main.cvd"},
               {"x.hdb.vdb", "x.hdb"},       {"plain.vdb", ""},            {"x.txt.vdb", ""},
               {"main.cvd", "main.cvd"},     {"daily.cld", "daily.cld"},   {"my.ndb", "my.ndb"},
               {"notes.txt", ""},            {".vdb", ""}};
  for (const auto& c : cases) EXPECT_EQ(EngineBaseName(c.name), c.load_name) << c.name;
}

TEST(Bases, MasksExpandedOnceEach) {
  const std::string dir = kxtest::MakeTempDir("bases");
  kxtest::WriteFile(dir + "/a.ndb.vdb", "x");
  kxtest::WriteFile(dir + "/b.VDB", "x");
  kxtest::WriteFile(dir + "/c.hdb", "x");
  kxtest::WriteFile(dir + "/readme.txt", "x");
  ASSERT_EQ(symlink((dir + "/a.ndb.vdb").c_str(), (dir + "/same.ndb.vdb").c_str()), 0);
  const BasePlan plan = PlanBases({dir + "/*.vdb", dir + "/*.VDB", dir + "/*.hdb", dir + "/*.txt", dir + "/none*"});
  ASSERT_EQ(plan.bases.size(), 2u);
  EXPECT_EQ(plan.bases[0].path, dir + "/a.ndb.vdb");
  EXPECT_EQ(plan.bases[0].load_name, "a.ndb");
  EXPECT_EQ(plan.bases[1].path, dir + "/c.hdb");
  EXPECT_EQ(plan.bases[1].load_name, "");
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_NE(plan.problems[0].find("b.VDB"), std::string::npos);
}

// A directory of bases is planned file by file, in the order in which the engine
// loads one: lists of names to ignore first, the newer daily database, then the
// rest by name. What is no regular file is named and left out, since the engine
// would read a device or a pipe for ever.
TEST(Bases, DirectoriesArePlannedFileByFileInTheEnginesOrder) {
  const std::string dir = kxtest::MakeTempDir("bases");
  const auto container = [](const std::string& version) {
    std::string head = "ClamAV-VDB:13 Dec 2026 09-00 +0000:" + version + ":1:90:" + std::string(32, '0') + ":X:kx:1797150000";
    head.resize(512, ' ');
    return head;
  };
  kxtest::WriteFile(dir + "/b.ndb", "x");
  kxtest::WriteFile(dir + "/a.hdb", "x");
  kxtest::WriteFile(dir + "/local.ign2", "x");
  kxtest::WriteFile(dir + "/daily.cvd", container("27000"));
  kxtest::WriteFile(dir + "/daily.cld", container("27001"));
  kxtest::WriteFile(dir + "/notes.txt", "x");
  kxtest::WriteFile(dir + "/sub/c.ndb", "x");
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.ndb").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.hdb").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder.ldb").c_str(), 0700), 0);
  const BasePlan plan = PlanBases({dir});
  std::vector<std::string> planned;
  for (const BaseFile& base : plan.bases) {
    planned.push_back(base.path.substr(dir.size() + 1));
    EXPECT_EQ(base.load_name, "") << base.path;
  }
  EXPECT_EQ(planned, (std::vector<std::string>{"local.ign2", "daily.cld", "a.hdb", "b.ndb"}));
  const std::set<std::string> problems(plan.problems.begin(), plan.problems.end());
  EXPECT_EQ(problems, (std::set<std::string>{dir + "/folder.ldb: not a file", dir + "/pipe.hdb: not a file",
                                             dir + "/zero.ndb: not a file"}));

  // The older of the two daily databases is the one left out.
  kxtest::WriteFile(dir + "/daily.cvd", container("27002"));
  const BasePlan newer = PlanBases({dir + "/"});
  ASSERT_GE(newer.bases.size(), 2u);
  EXPECT_EQ(newer.bases[1].path, dir + "/daily.cvd");
  EXPECT_EQ(std::count_if(newer.bases.begin(), newer.bases.end(),
                          [](const BaseFile& base) { return base.path.find("daily.") != std::string::npos; }),
            1);

  const std::string empty = kxtest::MakeTempDir("no-bases");
  kxtest::WriteFile(empty + "/readme.txt", "x");
  const BasePlan none = PlanBases({empty});
  EXPECT_TRUE(none.bases.empty());
  EXPECT_EQ(none.problems, (std::vector<std::string>{empty + ": holds no virus base"}));
}

TEST(CommandLine, OnlyTheExactFormIsAccepted) {
  const struct {
    std::vector<const char*> args;
    bool valid;
    bool cure;
  } cases[] = {
      {{"korvex", "-fl", "-@+/tmp/list", "-ini=/tmp/s.ini"}, true, false},
      {{"korvex", "-cu", "-@+list", "-ini=s.ini"}, true, true},
      {{"/opt/korvex/korvex", "-fl", "-@+l", "-ini=s"}, true, false},
      {{"korvex"}, false, false},
      {{"korvex", "-fl", "-@+l"}, false, false},
      {{"korvex", "-xx", "-@+l", "-ini=s"}, false, false},
      {{"korvex", "-fl", "-ini=s", "-@+l"}, false, false},
      {{"korvex", "-fl", "-@+", "-ini=s"}, false, false},
      {{"korvex", "-fl", "-@+l", "-ini="}, false, false},
      {{"korvex", "-fl", "-@l", "-ini=s"}, false, false},
      {{"korvex", "-fl", "-@+l", "-ini=s", "extra"}, false, false},
  };
  for (const auto& c : cases) {
    const auto line = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(line.has_value(), c.valid) << c.args.size() << " " << c.args.back();
    if (line && c.valid) {
      EXPECT_EQ(line->cure, c.cure);
    }
  }
  const auto line = ParseCommandLine(4, std::vector<const char*>{"korvex", "-fl", "-@+/a b", "-ini=/c d"}.data());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target_list, "/a b");
  EXPECT_EQ(line->settings_file, "/c d");
}

// The members of one object together may take in several members of the largest
// size, and never less than the engine's own default.
TEST(Settings, ScanBudgetIsWellAboveTheMemberLimit) {
  const struct {
    std::int32_t extract_kb;
    std::uint64_t budget;
  } cases[] = {
      {100, 400ull << 20},
      {100 * 1024, 400ull << 20},
      {500000, 4ull * 500000 * 1024},
      {0, 4 * kEngineMaxFileSize},
      {4000000, 4 * kEngineMaxFileSize},
  };
  for (const auto& c : cases) {
    ConfHolder store;
    store.SetInt("MaxFileSizeToExtract", c.extract_kb);
    const EngineSettings settings = SettingsFromStore(store);
    EXPECT_EQ(settings.scan_budget_bytes, c.budget) << c.extract_kb;
    EXPECT_GE(settings.scan_budget_bytes, 4 * settings.max_extract_bytes) << c.extract_kb;
  }
}

TEST(ScanTree, ContentOfCompressedStreams) {
  const struct {
    const char* stream;
    const char* content;
  } cases[] = {{"outer.tar.gz", "outer.tar"}, {"a.tgz", "a.tar"}, {"a.TAR.GZ", "a.TAR"}, {"x.bz2", "x"},
               {"x.tbz2", "x.tar"},           {"y.xz", "y"},       {"noext", "noext"},   {".gz", ".gz"}};
  for (const auto& c : cases) EXPECT_EQ(StreamContentName(c.stream), c.content) << c.stream;
}

namespace {

ScanNode* AddMember(ScanNode& parent, const std::string& name, const std::string& type) {
  auto member = std::make_unique<ScanNode>();
  member->path = parent.path + "/" + name;
  member->name = name;
  member->type = type;
  parent.members.push_back(std::move(member));
  return parent.members.back().get();
}

}  // namespace

TEST(ScanTree, ReportOfNestedMembersAndLimits) {
  EngineSettings settings;
  ScanNode root;
  root.path = "/t/o.tar.gz";
  root.type = "CL_TYPE_GZ";
  ScanNode* tar = AddMember(root, "o.tar", "CL_TYPE_POSIX_TAR");
  ScanNode* zip = AddMember(*tar, "i.zip", "CL_TYPE_ZIP");
  AddMember(*zip, "e.com", "CL_TYPE_TEXT_ASCII")->findings.push_back({FindingKind::Infected, "Eicar"});
  ScanNode* deep = AddMember(*zip, "deep.zip", "CL_TYPE_ZIP");
  deep->nesting_limit = true;
  AddMember(*tar, "big.bin", "CL_TYPE_BINARY_DATA")->size_limit = true;
  AddMember(*tar, "c.txt", "CL_TYPE_TEXT_ASCII");
  const std::vector<std::string> expected = {
      "/t/o.tar.gz - archive GZIP",
      ">/t/o.tar.gz/o.tar - archive TAR",
      ">>/t/o.tar.gz/o.tar/i.zip - archive ZIP",
      ">>>/t/o.tar.gz/o.tar/i.zip/e.com infected with Eicar",
      ">>>/t/o.tar.gz/o.tar/i.zip/deep.zip - nesting limit!",
      ">>/t/o.tar.gz/o.tar/big.bin - not enough memory to extract!",
      ">>/t/o.tar.gz/o.tar/c.txt - Ok",
  };
  EXPECT_EQ(ReportLines(root, settings), expected);

  // Archives not opened are reported as plain files.
  settings.check_archives = false;
  ScanNode closed;
  closed.path = "/t/c.zip";
  closed.type = "CL_TYPE_ZIP";
  EXPECT_EQ(ReportLines(closed, settings), std::vector<std::string>{"/t/c.zip - Ok"});

  // A file over the size limit was not wholly scanned; one the engine never started
  // on is an error.
  ScanNode large;
  large.path = "/t/huge";
  large.size_limit = true;
  EXPECT_EQ(ReportLines(large, settings), std::vector<std::string>{"/t/huge - not enough memory to extract!"});
  ScanNode aborted;
  aborted.path = "/t/x";
  aborted.has_error = true;
  aborted.error = Phrase::Aborted;
  EXPECT_EQ(ReportLines(aborted, settings), std::vector<std::string>{"/t/x - scanning of this object is aborted"});
}

TEST(ScanTree, DisposalOfFindings) {
  struct Case {
    const char* what;
    bool in_member;     // the finding is in a member of a ZIP, not in the file itself
    bool cure_run;
    const char* infected_files;
    const char* archive_action;
    const char* incurable_files;
    bool delete_archives;
    bool incurable;
    bool remove;
  };
  const Case cases[] = {
      {"check reports", false, false, "Report", "Report", "Report", false, false, false},
      {"check deletes a file", false, false, "Delete", "Report", "Report", false, false, true},
      {"check cure falls to incurable", false, false, "Cure", "Report", "Report", false, true, false},
      {"check cure then delete", false, false, "Cure", "Report", "Delete", false, true, true},
      {"cure run, incurable kept", false, true, "Report", "Report", "Report", false, true, false},
      {"cure run, incurable deleted", false, true, "Report", "Report", "Delete", false, true, true},
      {"unknown action only reports", false, false, "Move", "Report", "Report", false, false, false},
      {"member: archive action reports", true, false, "Delete", "Report", "Report", true, false, false},
      {"member: archive delete refused", true, false, "Report", "Delete", "Report", false, true, false},
      {"member: archive delete allowed", true, false, "Report", "Delete", "Report", true, false, true},
      {"member: cure run refused", true, true, "Report", "Report", "Delete", false, true, false},
      {"member: cure run allowed", true, true, "Report", "Report", "Delete", true, true, true},
  };
  for (const Case& c : cases) {
    ConfHolder store;
    store.SetValueS("InfectedFiles", c.infected_files);
    store.SetValueS("ActionInfectedArchive", c.archive_action);
    store.SetValueS("IncurableFiles", c.incurable_files);
    store.SetBool("EnableDeleteArchiveAction", c.delete_archives);
    const EngineSettings settings = SettingsFromStore(store);
    ScanNode root;
    root.path = "/t/x";
    if (c.in_member) {
      root.type = "CL_TYPE_ZIP";
      AddMember(root, "m", "CL_TYPE_TEXT_ASCII")->findings.push_back({FindingKind::Infected, "E"});
    } else {
      root.findings.push_back({FindingKind::Infected, "E"});
    }
    const Disposal disposal = DecideDisposal(root, settings, c.cure_run);
    EXPECT_EQ(disposal.incurable, c.incurable) << c.what;
    EXPECT_EQ(disposal.remove, c.remove) << c.what;
  }
  // Nothing found, nothing done.
  ScanNode clean;
  const Disposal none = DecideDisposal(clean, EngineSettings(), true);
  EXPECT_FALSE(none.incurable || none.remove);
}

TEST(RemoveScannedFile, OnlyTheFileThatWasScanned) {
  const std::string dir = kxtest::MakeTempDir("remove");
  const std::string path = dir + "/v.com";
  kxtest::WriteFile(path, "scanned");
  struct stat scanned {};
  ASSERT_EQ(stat(path.c_str(), &scanned), 0);

  // Replaced by another file under the same name: left alone.
  kxtest::WriteFile(dir + "/other", "someone else's");
  ASSERT_EQ(rename((dir + "/other").c_str(), path.c_str()), 0);
  int error = 0;
  EXPECT_FALSE(RemoveScannedFile(path, scanned, &error));
  EXPECT_EQ(kxtest::ReadFile(path), "someone else's");

  // Reached through a link: the file itself goes, the link stays (dangling).
  struct stat now {};
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  ASSERT_EQ(symlink(path.c_str(), (dir + "/link").c_str()), 0);
  EXPECT_TRUE(RemoveScannedFile(dir + "/link", now, &error));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The same inode, changed in place since its scan (same size, a later time): no
// longer the file that was scanned, so it stays.
TEST(RemoveScannedFile, NotAFileChangedInPlaceSinceItsScan) {
  const std::string dir = kxtest::MakeTempDir("remove");
  const std::string path = dir + "/v.com";
  kxtest::WriteFile(path, "scanned");
  struct stat scanned {};
  ASSERT_EQ(stat(path.c_str(), &scanned), 0);
  const timespec later[2] = {{0, UTIME_OMIT}, {scanned.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  int error = 0;
  EXPECT_FALSE(RemoveScannedFile(path, scanned, &error));
  EXPECT_EQ(error, ESTALE);
  kxtest::WriteFile(path, "scanned, and more");
  ASSERT_EQ(stat(path.c_str(), &scanned), 0);
  struct stat before = scanned;
  before.st_size = 7;
  EXPECT_FALSE(SameScannedFile(scanned, before));
  EXPECT_TRUE(SameScannedFile(scanned, scanned));
  EXPECT_TRUE(RemoveScannedFile(path, scanned, &error));
}

// The confined part asks for a removal by name: only a target, or a name below one
// that the walk could have made, is taken.
TEST(Supervisor, RemovesOnlyBelowTheTargets) {
  const std::vector<std::string> targets = {"/home/u/Downloads", "rel/dir", "/home/u/one file.com", "/srv/"};
  const struct {
    const char* path;
    bool taken;
  } cases[] = {
      {"/home/u/Downloads", true},
      {"/home/u/Downloads/a.com", true},
      {"/home/u/Downloads/sub/new\nline - Ok.com", true},
      {"/home/u/one file.com", true},
      {"rel/dir/x", true},
      {"/srv/x/y", true},
      {"/home/u/Downloads/../.bashrc", false},
      {"/home/u/Downloads/./a.com", false},
      {"/home/u/Downloads//a.com", false},
      {"/home/u/Downloads/", false},
      {"/home/u/Downloads-other/a.com", false},
      {"/home/u/one file.com/x", true},  // a name below a file: no such file, nothing removed
      {"/home/u/.bashrc", false},
      {"/etc/passwd", false},
      {"rel/dir/../../x", false},
      {"/srv", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UnderTargets(c.path, targets), c.taken) << c.path;
}

// A confined run's log reaches its parent through the link, which refuses messages
// over a megabyte. The lines of a run can come many at once (an archive's members,
// the objects that waited behind a slow one while standard output was not read):
// they reach the log whole, and the link stays up for what follows.
TEST(Supervisor, LogLinesOfAnyAmountReachTheParentsLog) {
  const std::string object_line(150, 'o');
  std::string many;
  for (int i = 0; many.size() < (3u << 20); ++i) many += std::to_string(i) + " " + object_line + " - Ok\n";
  const struct {
    const char* name;
    std::string text;     // as the log is handed it
    std::string written;  // what the log holds after it
  } cases[] = {
      {"three megabytes of lines", many, many},
      // No line is that long; were one, it would go in pieces rather than end the run.
      {"one line of 1.5 megabytes", std::string(3u << 19, 'x') + "\n",
       std::string(1u << 20, 'x') + "\n" + std::string(1u << 19, 'x') + "\n"},
  };
  const sighandler_t old_pipe_handler = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    const std::string dir = kxtest::MakeTempDir("parent-log");
    EngineSettings settings;
    settings.log_file_name = dir + "/scan.log";
    int requests[2], replies[2];
    ASSERT_EQ(pipe2(requests, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(replies, O_CLOEXEC), 0);
    ScanLog parent_log;
    parent_log.Open(settings);
    bool link_kept = false;
    // A parent that ends the link stops reading: the child's writes then fail, as
    // they do when the real parent kills it, instead of waiting for room forever.
    std::thread parent([&] {
      link_kept = ServeConfinedRun(requests[0], replies[1], settings, {}, parent_log);
      close(requests[0]);
    });
    {
      ScanLog child_log;
      ParentLink link(requests[1], replies[0]);
      child_log.Relay([&link](std::string_view lines) { link.Log(lines); });
      child_log.Lines(c.text);
      child_log.Line("the next line");
    }  // the link closes: the parent's requests end
    parent.join();
    close(replies[1]);
    parent_log.Close();
    EXPECT_TRUE(link_kept) << c.name;
    const std::string log = kxtest::ReadFile(settings.log_file_name);
    EXPECT_EQ(log.size(), c.written.size() + 14) << c.name;
    EXPECT_TRUE(log == c.written + "the next line\n") << c.name;
  }
  signal(SIGPIPE, old_pipe_handler);
}

TEST(Supervisor, RemovesNothingUnlessASettingSaysDelete) {
  EngineSettings settings;
  EXPECT_FALSE(MayRemoveFiles(settings));
  for (const char* variable : {"InfectedFiles", "ActionAdware"}) {
    EngineSettings one;
    one.detection_actions[variable] = Action::Delete;
    EXPECT_TRUE(MayRemoveFiles(one)) << variable;
  }
  settings.incurable = Action::Delete;
  EXPECT_TRUE(MayRemoveFiles(settings));
  settings.incurable = Action::Cure;
  settings.infected_mail = Action::Delete;
  EXPECT_TRUE(MayRemoveFiles(settings));
}

TEST(ScanLog, SystemLogFacilitiesAndPriorities) {
  const struct {
    const char* name;
    int facility;
  } facilities[] = {{"Daemon", LOG_DAEMON}, {"Mail", LOG_MAIL},     {"Kern", LOG_KERN},     {"Local0", LOG_LOCAL0},
                    {"local3", LOG_LOCAL3}, {"LOCAL7", LOG_LOCAL7}, {"User", LOG_USER},     {"", LOG_DAEMON},
                    {"Nonsense", LOG_DAEMON}};
  for (const auto& f : facilities) EXPECT_EQ(ScanLog::SyslogFacility(f.name), f.facility) << f.name;
  const struct {
    const char* name;
    int priority;
  } priorities[] = {{"Info", LOG_INFO}, {"Notice", LOG_NOTICE}, {"Alert", LOG_ALERT}, {"warning", LOG_WARNING},
                    {"", LOG_INFO}};
  for (const auto& p : priorities) EXPECT_EQ(ScanLog::SyslogPriority(p.name), p.priority) << p.name;
}

namespace {

// The creations and removals of entries in a directory since the watch began.
class EntryWatch {
 public:
  explicit EntryWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE);
  }
  ~EntryWatch() { close(fd_); }
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;
  // "+name" for each creation, "-name" for each removal.
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len > 0) events.push_back(((event->mask & IN_CREATE) != 0 ? "+" : "-") + std::string(event->name));
      }
    }
    return events;
  }

 private:
  int fd_;
};

}  // namespace

// The engine's directory for each object: a scanning thread makes one and keeps it
// while its objects put nothing in it; what an object did put there goes after its
// scan, and so does the directory, made again for the next object.
TEST(ObjectDirs, EachThreadKeepsOneWhileItsObjectsPutNothingInIt) {
  const std::string dir = kxtest::MakeTempDir("objects");
  const std::string work = dir + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  EngineSettings settings;
  ScanEngine engine;
  std::string error;
  ASSERT_TRUE(engine.Init(settings, work, &error)) << error;
  std::vector<std::string> problems;
  ASSERT_EQ(engine.LoadBases(PlanBases({KX_BUILT_BASE}), &problems), 1u);
  ASSERT_TRUE(engine.Compile(&error)) << error;
  auto scan = [&](const std::string& contents) {
    ScanEngine::Request request;
    request.data = contents.data();
    request.size = contents.size();
    request.path = dir + "/object";
    ScanNode root;
    root.path = request.path;
    engine.Scan(request, &root);
    return root;
  };

  EntryWatch watch(work);
  EXPECT_TRUE(scan("a small clean text\n").findings.empty());
  ASSERT_EQ(watch.Events(), std::vector<std::string>{"+scantemp.0"});
  const std::string kept = work + "/scantemp.0";
  for (int i = 0; i < 50; ++i) {
    const ScanNode root = scan("clean text number " + std::to_string(i) + "\n");
    EXPECT_TRUE(root.findings.empty() && !root.has_error);
  }
  EXPECT_EQ(watch.Events(), std::vector<std::string>{});
  EXPECT_EQ(kxtest::DirectoryEntries(kept), std::set<std::string>{});

  // A compressed stream: the engine writes its content into the directory.
  const std::string eicar = kxtest::ReadFile(KX_BUILT_BASE);
  std::string hex = eicar.substr(eicar.rfind(':') + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  std::string plain;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) plain += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  kxtest::WriteFile(dir + "/eicar.com", plain);
  ASSERT_EQ(std::system(("gzip -c '" + dir + "/eicar.com' > '" + dir + "/eicar.gz'").c_str()), 0);
  const ScanNode stream = scan(kxtest::ReadFile(dir + "/eicar.gz"));
  EXPECT_EQ(ReportLines(stream, settings),
            (std::vector<std::string>{stream.path + " - archive GZIP",
                                      stream.path + " infected with Eicar-Test-Signature"}));
  EXPECT_EQ(watch.Events(), (std::vector<std::string>{"-scantemp.0"}));
  EXPECT_NE(access(kept.c_str(), F_OK), 0);
  EXPECT_TRUE(scan("clean again\n").findings.empty());
  EXPECT_EQ(watch.Events(), std::vector<std::string>{"+scantemp.0"});

  // Another thread has one of its own.
  std::thread([&] { EXPECT_TRUE(scan("from another thread\n").findings.empty()); }).join();
  EXPECT_EQ(watch.Events(), std::vector<std::string>{"+scantemp.1"});

  // Someone removed the engine's directory: it comes back, and so does the thread's.
  ASSERT_EQ(std::system(("rm -rf '" + work + "'").c_str()), 0);
  const ScanNode again = scan(kxtest::ReadFile(dir + "/eicar.gz"));
  EXPECT_EQ(ReportLines(again, settings), ReportLines(stream, settings));
}
