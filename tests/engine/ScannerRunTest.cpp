// The built scanner, installed into the sandbox as the front-end finds it, run on
// fixture trees made at test time. The EICAR test file is made from the shipped
// base's hex signature, so no copy of it is kept anywhere.
#include <fcntl.h>
#include <seccomp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <optional>
#include <utility>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConfHolder.h"
#include "FileStamp.h"
#include "IdentityLine.h"
#include "OutputText.h"
#include "QuarantineStore.h"
#include "Runner.h"
#include "ScannerOutput.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

struct Result {
  int status = -1;
  std::vector<std::string> head;   // the version lines
  std::vector<std::string> lines;  // the object lines
  // The object lines that an identity line announced, with the file it named.
  std::vector<std::pair<std::string, kx::FileStamp>> identified;
  std::string out;
  std::string err;
};

class Scanner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Installed as the README's run command installs it.
    ASSERT_TRUE(Shell(std::string("install -m 755 '") + KX_BUILT_SCANNER + "' " + kx::ScannerProgram));
    ASSERT_TRUE(Shell(std::string("install -D -m 644 '") + KX_BUILT_BASE + "' " + kx::BasesDir + "/eicar.ndb.vdb"));
    ASSERT_TRUE(Shell(std::string("install -m 644 '") + KX_BUILT_SCANNER_INI + "' " + kx::ScannerIniFile));
  }

  void SetUp() override {
    // A fixed name: a random one (the sandbox's, or a temporary directory's) now and
    // then holds a status phrase such as "Ok", which the scanner rightly recodes in
    // the names it reports, and the expected lines would no longer match.
    dir_ = std::string(kx::WinDir) + "scan";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    tree_ = dir_ + "/tree";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    // The installed settings, as the front-end would pass them on, with a log file
    // and nothing excluded.
    ASSERT_TRUE(settings_.ReadIniFile(kx::ScannerIniFile));
    settings_.SetList("ExcludePaths", StringList());
    settings_.SetValueS("LogFileName", dir_ + "/scanner.log");
    // A desktop session's runtime directory: the user's own, private and in memory
    // (the sandbox's /tmp), where the scanner puts the engine's directory of each
    // object; so every run below takes that way.
    ASSERT_EQ(mkdir(kRuntimeDir, 0700), 0);
    setenv("XDG_RUNTIME_DIR", kRuntimeDir, 1);
  }

  static constexpr const char* kRuntimeDir = "/tmp/kx-runtime";

  static std::string Eicar() {
    const std::string base = kxtest::ReadFile(std::string(kx::BasesDir) + "/eicar.ndb.vdb");
    const std::size_t hex = base.rfind(':');
    std::string digits = base.substr(hex + 1);
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
    return FromHex(digits);
  }

  void Put(const std::string& relative, const std::string& contents) { kxtest::WriteFile(tree_ + "/" + relative, contents); }
  std::string Path(const std::string& relative) const { return tree_ + "/" + relative; }

  // The front-end's way: a target list with an empty last line for a check, a
  // settings file, and the scanner started with exactly four arguments.
  kxtest::Child Start(const std::vector<std::string>& targets, bool cure = false) {
    std::string list;
    for (const std::string& target : targets) list += target + "\n";
    if (!cure) list += "\n";
    kxtest::WriteFile(dir_ + "/targets", list);
    EXPECT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
    // An earlier run's output must not pass for this one's: tests wait for its lines
    // before they signal the run.
    std::remove((dir_ + "/out").c_str());
    return kxtest::Spawn({kx::ScannerProgram, cure ? "-cu" : "-fl", "-@+" + dir_ + "/targets",
                          "-ini=" + dir_ + "/settings.ini"},
                         dir_ + "/out", dir_ + "/err", before_exec_);
  }

  Result Collect(kxtest::Child& child, std::chrono::milliseconds timeout = 60s) {
    Result result;
    int status = 0;
    if (!child.Wait(timeout, &status)) {
      child.Kill();
      ADD_FAILURE() << "the scanner did not end";
      return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = kxtest::ReadFile(dir_ + "/out");
    result.err = kxtest::ReadFile(dir_ + "/err");
    std::optional<kx::FileStamp> announced;
    for (const std::string& line : kxtest::SplitLines(result.out)) {
      if (announced) result.identified.emplace_back(line, *announced);
      announced = ParseIdentityLine(line);
      if (announced) continue;
      if (ClassifyScannerLine(line).kind == ScannerLine::Version && result.lines.empty()) {
        result.head.push_back(line);
      } else {
        result.lines.push_back(line);
      }
    }
    return result;
  }

  Result Scan(const std::vector<std::string>& targets, bool cure = false) {
    kxtest::Child child = Start(targets, cure);
    return Collect(child);
  }

  // A zip made at test time: each member is `zeros` bytes of zeros, after `head`
  // (deflated, so the archive stays small whatever the members' sizes).
  struct Member {
    std::string name;
    std::string head;
    std::uint64_t zeros;
  };
  void MakeZip(const std::string& relative, const std::vector<Member>& members) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "def add(name, head, zeros):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.compress_type = zipfile.ZIP_DEFLATED\n"
        "    with z.open(info, 'w', force_zip64=zeros > 0xF0000000) as f:\n"
        "        f.write(bytes.fromhex(head))\n"
        "        chunk = bytes(1 << 22)\n"
        "        while zeros > 0:\n"
        "            f.write(chunk[:min(zeros, len(chunk))])\n"
        "            zeros -= min(zeros, len(chunk))\n";
    for (const Member& member : members)
      script += "add('" + member.name + "', '" + HexOf(member.head) + "', " + std::to_string(member.zeros) + ")\n";
    script += "z.close()\n";
    kxtest::WriteFile(dir_ + "/make_zip.py", script);
    ASSERT_TRUE(Shell("python3 '" + dir_ + "/make_zip.py' '" + Path(relative) + "'"));
  }
  static std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return hex;
  }

  // What the scanner's process gets before the program starts (a test's seccomp filter).
  std::function<void()> before_exec_;

  void SetBool(const char* name, bool value) { settings_.SetBool(name, value); }
  void SetInt(const char* name, std::int32_t value) { settings_.SetInt(name, value); }
  void SetList(const char* name, const StringList& value) { settings_.SetList(name, value); }
  // A run that says that the file system is not confined, and checks as one confined.
  void ExpectPartlyUnconfined(const Result& result, const Result& confined);

  // The fixture of the task: EICAR plain and inside a zip inside a tar.gz, a clean
  // archive and a clean file.
  void MakeStandardTree() {
    Put("eicar.com", Eicar());
    Put("clean.txt", "nothing to see here\n");
    Put("work/eicar.com", Eicar());
    Put("work/notes.txt", "plain notes\n");
    ASSERT_TRUE(Shell("cd '" + tree_ + "/work' && zip -q inner.zip eicar.com notes.txt && tar czf ../outer.tar.gz inner.zip"));
    Put("clean-src/readme.txt", "a clean archive\n");
    ASSERT_TRUE(Shell("cd '" + tree_ + "/clean-src' && zip -q ../clean.zip readme.txt"));
    ASSERT_TRUE(Shell("rm -rf '" + tree_ + "/work' '" + tree_ + "/clean-src'"));
  }

  ConfHolder settings_;
  std::string dir_;
  std::string tree_;
};

TEST_F(Scanner, ReportsEveryObjectWithArchiveMembers) {
  MakeStandardTree();
  const Result result = Scan({tree_});
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.head.size(), 3u) << result.out;
  EXPECT_EQ(result.head[0].rfind("Engine version: ", 0), 0u);
  EXPECT_EQ(result.head[1], "Shell version: " + std::string(KX_PROJECT_VERSION));
  EXPECT_EQ(result.head[2], "Total virus records: 1");
  const std::vector<std::string> expected = {
      Path("clean.txt") + " - Ok",
      Path("clean.zip") + " - archive ZIP",
      ">" + Path("clean.zip/readme.txt") + " - Ok",
      Path("eicar.com") + " infected with Eicar-Test-Signature",
      Path("outer.tar.gz") + " - archive GZIP",
      ">" + Path("outer.tar.gz/outer.tar") + " - archive TAR",
      ">>" + Path("outer.tar.gz/outer.tar/inner.zip") + " - archive ZIP",
      ">>>" + Path("outer.tar.gz/outer.tar/inner.zip/eicar.com") + " infected with Eicar-Test-Signature",
      ">>>" + Path("outer.tar.gz/outer.tar/inner.zip/notes.txt") + " - Ok",
  };
  EXPECT_EQ(result.lines, expected) << result.out << result.err;

  // The front-end reads each line as meant: version values, rows for the infected
  // objects, nothing else.
  int rows = 0;
  for (const std::string& line : result.lines) {
    const ScannerLine parsed = ClassifyScannerLine(line);
    ASSERT_EQ(parsed.kind, ScannerLine::Object) << line;
    if (NeedsResultRow(parsed.type)) ++rows;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(ClassifyScannerLine(result.head[2]).value, "1");

  // Everything reported is in the log too.
  const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
  for (const std::string& line : expected) EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
}

TEST_F(Scanner, SecondScanOfAnArchiveShowsItsMembersAgain) {
  Put("src/a.txt", "aaa aaa aaa\n");
  ASSERT_TRUE(Shell("cd '" + tree_ + "/src' && zip -q ../c.zip a.txt && cp ../c.zip ../d.zip"));
  const std::vector<std::string> members = {Path("c.zip") + " - archive ZIP", ">" + Path("c.zip/a.txt") + " - Ok"};
  std::vector<std::string> expected = members;
  expected.insert(expected.end(), members.begin(), members.end());
  EXPECT_EQ(Scan({Path("c.zip"), Path("c.zip")}).lines, expected);
  // An identical copy under another name is shown in full as well.
  const Result copies = Scan({Path("c.zip"), Path("d.zip")});
  ASSERT_EQ(copies.lines.size(), 4u);
  EXPECT_EQ(copies.lines[3], ">" + Path("d.zip/a.txt") + " - Ok");
}

TEST_F(Scanner, ObjectsThatCannotBeReadAreErrors) {
  Put("fine.txt", "fine\n");
  ASSERT_EQ(symlink("/nonexistent/target", Path("dangling").c_str()), 0);
  // Even root may not read this kernel setting, nor the start of its own memory.
  const std::string unreadable = "/proc/sys/vm/drop_caches";
  const std::string read_error = "/proc/self/mem";
  // A socket cannot be opened as a file at all; it is not scanned.
  const std::string socket_path = Path("sock");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const Result result = Scan({unreadable, read_error, Path("dangling"), Path("missing"), socket_path, Path("fine.txt")});
  close(sock);
  const std::vector<std::string> expected = {
      unreadable + " - cannot open file with error: Permission denied",
      read_error + " - read error!",
      Path("dangling") + " - cannot open file with error: No such file or directory",
      Path("missing") + " - cannot get file attributes with error: No such file or directory",
      socket_path + " - skipped",
      Path("fine.txt") + " - Ok",
  };
  EXPECT_EQ(result.lines, expected) << result.err;
  EXPECT_EQ(result.status, 2);
  for (std::size_t i = 0; i < 4; ++i) {
    const ScannerLine parsed = ClassifyScannerLine(result.lines[i]);
    EXPECT_TRUE(parsed.type.Has(ERROR_WITH_ACTION)) << result.lines[i];
  }
}

// Files that turn into something else between the listing of their directory and
// their scan are still reported, each once: the scanner saw them, so the user does.
TEST_F(Scanner, EntriesThatChangeBeforeTheirScanAreStillReported) {
  // The first object keeps its thread busy while the files listed with it wait.
  ASSERT_TRUE(Shell("truncate -s 300M '" + Path("a-slow.bin") + "'"));
  std::vector<std::string> names;
  for (int i = 10; i < 50; ++i) {
    names.push_back("d/x" + std::to_string(i));
    Put(names.back(), "a file when listed\n");
  }
  kxtest::Child child = Start({Path("a-slow.bin"), Path("d")});
  for (int i = 0; i < 1000 && kxtest::ReadFile(dir_ + "/out").find("Total virus records") == std::string::npos; ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(100ms);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = Path(names[i]);
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A pipe, a directory, or nothing at all.
    if (i % 3 == 0) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (i % 3 == 1) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
  }
  const Result result = Collect(child);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = Path(names[i]);
    const auto count = std::count_if(result.lines.begin(), result.lines.end(), [&](const std::string& line) {
      return line.compare(0, path.size() + 1, path + " ") == 0;
    });
    EXPECT_EQ(count, 1) << path << "\n" << result.out;
  }
}

// Before the report of a file with a finding, and only then, the scanner tells
// which file it read: the one the name led to when it was opened.
TEST_F(Scanner, AFindingIsAnnouncedWithTheFileRead) {
  Put("eicar.com", Eicar());
  Put("clean.txt", "clean\n");
  Put("eicar.zip.src/eicar.com", Eicar());
  ASSERT_TRUE(Shell("cd '" + tree_ + "/eicar.zip.src' && zip -q ../in.zip eicar.com && cd .. && rm -rf eicar.zip.src"));
  const Result result = Scan({Path("eicar.com"), Path("clean.txt"), Path("in.zip")});
  ASSERT_EQ(result.identified.size(), 2u) << result.out;
  EXPECT_EQ(result.identified[0].first, Path("eicar.com") + " infected with Eicar-Test-Signature");
  EXPECT_EQ(result.identified[1].first.rfind(Path("in.zip") + " - archive", 0), 0u) << result.identified[1].first;
  const char* files[] = {"eicar.com", "in.zip"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<kx::FileStamp> now = kx::StampAt(AT_FDCWD, Path(files[i]), false);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(*now == result.identified[i].second) << files[i];
  }
}

TEST_F(Scanner, ExitStatusSaysWhatWasFound) {
  Put("clean.txt", "clean\n");
  Put("eicar.com", Eicar());
  const struct {
    std::vector<std::string> targets;
    int status;
  } cases[] = {
      {{Path("clean.txt")}, 0},
      {{Path("eicar.com")}, 1},
      {{Path("missing")}, 2},
      {{Path("missing"), Path("eicar.com")}, 1},
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.targets).status, c.status) << c.targets.size();
}

TEST_F(Scanner, CraftedNamesStayOneLineAndForgeNothing) {
  const std::string eicar = Eicar();
  const std::vector<std::string> names = {"new\nline.com", "carriage\rreturn.com", "tab\tand\x1b" "escape.com",
                                          "a - Ok", "Okra infected with Nothing", "archive", ">deep"};
  for (const std::string& name : names) Put("d/" + name, eicar);
  Put("d/clean - infected with X", "clean\n");
  const Result result = Scan({Path("d")});
  ASSERT_EQ(result.lines.size(), names.size() + 1) << result.out;
  // Every line names exactly one of the files, whole, with the status it has.
  std::set<std::string> infected;
  for (const std::string& line : result.lines) {
    const ScannerLine parsed = ClassifyScannerLine(line);
    ASSERT_EQ(parsed.kind, ScannerLine::Object) << line;
    EXPECT_EQ(parsed.depth, 0) << line;
    std::string_view written = parsed.object;
    TrimTrailingSpace(written);
    const std::string object = DecodeOutputText(written);
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
    if (parsed.type.Has(INF_FILE)) {
      infected.insert(object);
      EXPECT_NE(parsed.status.find("Eicar-Test-Signature"), std::string::npos) << line;
    } else {
      EXPECT_TRUE(parsed.type.Has(OK)) << line;
      EXPECT_EQ(object, Path("d/clean - infected with X")) << line;
    }
  }
  std::set<std::string> expected;
  for (const std::string& name : names) expected.insert(Path("d/" + name));
  EXPECT_EQ(infected, expected);
  EXPECT_NE(result.out.find(Path("d/new\\x0aline.com") + " infected with"), std::string::npos) << result.out;
}

TEST_F(Scanner, ExcludePathsUseThePrefixRule) {
  Put("keep/a.txt", "a\n");
  Put("sub/eicar.com", Eicar());
  Put("subway/b.txt", "b\n");
  SetList("ExcludePaths", {Path("sub")});
  const Result result = Scan({tree_, Path("sub/eicar.com")});
  const std::vector<std::string> expected = {
      Path("keep/a.txt") + " - Ok",
      Path("sub") + " - ignored because is specified in the ExcludePaths option",
      Path("subway") + " - ignored because is specified in the ExcludePaths option",
      Path("sub/eicar.com") + " - ignored because is specified in the ExcludePaths option",
  };
  EXPECT_EQ(result.lines, expected);
  EXPECT_EQ(result.status, 0);
}

TEST_F(Scanner, SubdirectoriesOnlyWhenAsked) {
  Put("top.txt", "top\n");
  Put("sub/eicar.com", Eicar());
  SetBool("ScanSubDirectories", false);
  const Result flat = Scan({tree_});
  EXPECT_EQ(flat.lines, std::vector<std::string>{Path("top.txt") + " - Ok"});
  EXPECT_EQ(flat.status, 0);
  SetBool("ScanSubDirectories", true);
  EXPECT_EQ(Scan({tree_}).lines.size(), 2u);
}

TEST_F(Scanner, LinksFollowedOnlyWhenAskedAndNeverInCircles) {
  Put("real/eicar.com", Eicar());
  ASSERT_EQ(symlink(Path("real").c_str(), Path("real/loop").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/eicar.com").c_str(), Path("alias.com").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/eicar.com").c_str(), Path("zz.com").c_str()), 0);
  ASSERT_EQ(symlink(Path("real").c_str(), Path("zz-dir").c_str()), 0);
  SetBool("FollowLinks", false);
  EXPECT_EQ(Scan({tree_}).lines, std::vector<std::string>{Path("real/eicar.com") + " infected with Eicar-Test-Signature"});
  // Followed, a link leads to its target once; the target under its own name is
  // still reported, so that it can be acted on.
  SetBool("FollowLinks", true);
  const std::vector<std::string> expected = {
      Path("alias.com") + " infected with Eicar-Test-Signature",
      Path("real/eicar.com") + " infected with Eicar-Test-Signature",
      Path("real/loop") + " - ignored because a link to scanned path",
      Path("zz-dir") + " - ignored because a link to scanned path",
      Path("zz.com") + " - ignored because a link to scanned path",
  };
  EXPECT_EQ(Scan({tree_}).lines, expected);
}

// Delete through a followed link removes the file the link leads to, which was
// scanned, and reports that file by its own name: the reported name is the file
// that is gone, wherever it lay. The link itself is left as it is.
TEST_F(Scanner, DeletingThroughAFollowedLinkReportsTheFileRemoved) {
  SetBool("FollowLinks", true);
  settings_.SetValueS("InfectedFiles", "Delete");
  const std::string outside = dir_ + "/outside";
  kxtest::WriteFile(outside + "/eicar.com", Eicar());
  kxtest::WriteFile(outside + "/d/eicar.com", Eicar());
  Put("keep.txt", "keep\n");
  ASSERT_EQ(symlink((outside + "/eicar.com").c_str(), Path("link.com").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/d").c_str(), Path("link-dir").c_str()), 0);
  const Result result = Scan({tree_});
  const std::vector<std::string> expected = {
      Path("keep.txt") + " - Ok",
      Path("link-dir/eicar.com") + " infected with Eicar-Test-Signature",
      outside + "/d/eicar.com - deleted!",
      Path("link.com") + " infected with Eicar-Test-Signature",
      outside + "/eicar.com - deleted!",
  };
  EXPECT_EQ(result.lines, expected) << result.err;
  EXPECT_NE(access((outside + "/eicar.com").c_str(), F_OK), 0);
  EXPECT_NE(access((outside + "/d/eicar.com").c_str(), F_OK), 0);
  struct stat left {};
  EXPECT_EQ(lstat(Path("link.com").c_str(), &left), 0);
  EXPECT_TRUE(S_ISLNK(left.st_mode));
}

TEST_F(Scanner, FileSelectionByTypeAndByFormat) {
  Put("a.com", Eicar());
  Put("b.txt", Eicar());
  Put("src/c.txt", "zipped\n");
  ASSERT_TRUE(Shell("cd '" + tree_ + "/src' && zip -q ../d.dat c.txt && rm -r ../src"));
  SetList("FilesTypes", {});
  settings_.AddStringToVector("FilesTypes", "COM");
  settings_.SetValueS("ScanFiles", "ByType");
  EXPECT_EQ(Scan({tree_}).lines, std::vector<std::string>{Path("a.com") + " infected with Eicar-Test-Signature"});
  // By format: plain text is passed over unless its extension is listed; an
  // archive is recognised whatever its name.
  settings_.SetValueS("ScanFiles", "ByFormat");
  const std::vector<std::string> by_format = {Path("a.com") + " infected with Eicar-Test-Signature",
                                              Path("d.dat") + " - archive ZIP", ">" + Path("d.dat/c.txt") + " - Ok"};
  EXPECT_EQ(Scan({tree_}).lines, by_format);
  // A file named in the target list is scanned whatever its type.
  EXPECT_EQ(Scan({Path("b.txt")}).lines, std::vector<std::string>{Path("b.txt") + " infected with Eicar-Test-Signature"});
}

TEST_F(Scanner, ArchiveSettingsAndNestingLimit) {
  Put("w/eicar.com", Eicar());
  ASSERT_TRUE(Shell("cd '" + tree_ + "/w' && zip -q l1.zip eicar.com && zip -q l2.zip l1.zip && zip -q ../l3.zip l2.zip && cd .. && rm -r w"));
  SetInt("MaxArchiveLevel", 2);
  const std::vector<std::string> limited = {
      Path("l3.zip") + " - archive ZIP",
      ">" + Path("l3.zip/l2.zip") + " - archive ZIP",
      ">>" + Path("l3.zip/l2.zip/l1.zip") + " - nesting limit!",
  };
  const Result deep = Scan({Path("l3.zip")});
  EXPECT_EQ(deep.lines, limited);
  EXPECT_EQ(deep.status, 0);
  SetInt("MaxArchiveLevel", 8);
  EXPECT_EQ(Scan({Path("l3.zip")}).status, 1);
  SetBool("CheckArchives", false);
  EXPECT_EQ(Scan({Path("l3.zip")}).lines, std::vector<std::string>{Path("l3.zip") + " - Ok"});
}

TEST_F(Scanner, SizeAndCompressionLimitsOfMembers) {
  Put("w/zeros", std::string(2000000, '\0'));
  Put("w/small.txt", "a small member of the archive\n");
  ASSERT_TRUE(Shell("cd '" + tree_ + "/w' && zip -q ../z.zip zeros small.txt && cd .. && rm -r w"));
  const std::vector<std::string> limited = {Path("z.zip") + " - archive ZIP",
                                            ">" + Path("z.zip/zeros") + " - not enough memory to extract!",
                                            ">" + Path("z.zip/small.txt") + " - Ok"};
  // 2 MB out of about 2 KB is more than 100 times its container.
  SetInt("MaxCompressionRatio", 100);
  SetInt("CompressionCheckThreshold", 1);
  EXPECT_EQ(Scan({Path("z.zip")}).lines, limited);
  SetInt("CompressionCheckThreshold", 4096);
  EXPECT_EQ(Scan({Path("z.zip")}).lines[1], ">" + Path("z.zip/zeros") + " - Ok");
  // Larger than what may be extracted: not wholly scanned.
  SetInt("MaxCompressionRatio", 0);
  SetInt("MaxFileSizeToExtract", 100);
  EXPECT_EQ(Scan({Path("z.zip")}).lines, limited);
  // A file larger than that is scanned as far as the limit and reported as not
  // wholly scanned, which the front-end shows; a finding in its beginning is found.
  Put("big.bin", std::string(200 * 1024, 'x'));
  Put("big-eicar.bin", Eicar() + std::string(200 * 1024, 'x'));
  Put("big-eicar-late.bin", std::string(200 * 1024, 'x') + Eicar());
  const Result big = Scan({Path("big.bin"), Path("big-eicar.bin"), Path("big-eicar-late.bin")});
  EXPECT_EQ(big.lines, (std::vector<std::string>{Path("big.bin") + " - not enough memory to extract!",
                                                 Path("big-eicar.bin") + " infected with Eicar-Test-Signature",
                                                 Path("big-eicar-late.bin") + " - not enough memory to extract!"}));
  EXPECT_EQ(big.status, 1);
  EXPECT_TRUE(NeedsResultRow(ClassifyScannerLine(big.lines.front()).type));
}

// Files over the size limit and too large to be read at once are scanned through a
// mapping that ends at the limit. One that shrinks meanwhile is a read error, not a
// crash.
TEST_F(Scanner, LargeFilesOverTheLimitAreScannedAsFarAsIt) {
  SetInt("MaxFileSizeToExtract", 6000);
  ASSERT_TRUE(Shell("truncate -s 8M '" + Path("zeros.bin") + "'"));
  Put("early.bin", Eicar());
  ASSERT_TRUE(Shell("truncate -s 8M '" + Path("early.bin") + "'"));
  ASSERT_TRUE(Shell("truncate -s 8M '" + Path("late.bin") + "' && cat '" + Path("early.bin") + "' >> '" + Path("late.bin") + "'"));
  const Result result = Scan({Path("zeros.bin"), Path("early.bin"), Path("late.bin")});
  EXPECT_EQ(result.lines, (std::vector<std::string>{Path("zeros.bin") + " - not enough memory to extract!",
                                                    Path("early.bin") + " infected with Eicar-Test-Signature",
                                                    Path("late.bin") + " - not enough memory to extract!"}));
  EXPECT_EQ(result.status, 1);

  SetInt("MaxFileSizeToExtract", 200 * 1024);
  ASSERT_TRUE(Shell("truncate -s 300M '" + Path("shrinking.bin") + "'"));
  kxtest::Child child = Start({Path("shrinking.bin")});
  for (int i = 0; i < 1000 && kxtest::ReadFile(dir_ + "/out").find("Total virus records") == std::string::npos; ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Shell("truncate -s 1M '" + Path("shrinking.bin") + "'"));
  const Result shrunk = Collect(child);
  EXPECT_EQ(shrunk.lines, std::vector<std::string>{Path("shrinking.bin") + " - read error!"});
  EXPECT_EQ(shrunk.status, 2);
}

// A target list with CR LF line ends names the same files as with LF alone.
TEST_F(Scanner, TargetListWithCarriageReturns) {
  Put("a.txt", "a\n");
  Put("eicar.com", Eicar());
  kxtest::WriteFile(dir_ + "/targets", Path("a.txt") + "\r\n" + Path("eicar.com") + "\r\n\r\n");
  ASSERT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
  kxtest::Child child = kxtest::Spawn({kx::ScannerProgram, "-fl", "-@+" + dir_ + "/targets",
                                       "-ini=" + dir_ + "/settings.ini"},
                                      dir_ + "/out", dir_ + "/err");
  const Result result = Collect(child);
  EXPECT_EQ(result.lines, (std::vector<std::string>{Path("a.txt") + " - Ok",
                                                    Path("eicar.com") + " infected with Eicar-Test-Signature"}));
  EXPECT_EQ(result.status, 1);
}

// The members of one object together may take in several times the member limit:
// a payload behind large members is still reached. Here two members of 201 MiB
// pass 400 MiB, the engine's own budget, which the member limit once set.
TEST_F(Scanner, APayloadBehindLargeMembersIsFound) {
  SetInt("MaxFileSizeToExtract", 400 * 1024);
  SetInt("MaxCompressionRatio", 0);
  // Extracted members go to the disk, not to the sandbox's /tmp in memory.
  settings_.SetValueS("TempPath", dir_ + "/temp");
  MakeZip("big.zip", {{"a.bin", "", 201ull << 20}, {"b.bin", "", 201ull << 20}, {"eicar.com", Eicar(), 0}});
  // Scanning 402 MiB takes the engine a while on a loaded machine.
  kxtest::Child child = Start({Path("big.zip")});
  const Result result = Collect(child, 300s);
  const std::vector<std::string> expected = {
      Path("big.zip") + " - archive ZIP",
      ">" + Path("big.zip/a.bin") + " - Ok",
      ">" + Path("big.zip/b.bin") + " - Ok",
      ">" + Path("big.zip/eicar.com") + " infected with Eicar-Test-Signature",
  };
  EXPECT_EQ(result.lines, expected) << result.err;
  EXPECT_EQ(result.status, 1);
}

// A member over the limit has its beginning scanned, and one that is cut there
// without a finding is reported as not wholly scanned, which the front-end shows.
TEST_F(Scanner, MembersCutAtTheLimitAreScannedAsFarAsItAndShown) {
  SetInt("MaxFileSizeToExtract", 1000);
  SetInt("MaxCompressionRatio", 0);
  MakeZip("cut.zip", {{"head.bin", Eicar(), 3u << 20}, {"zeros.bin", "", 3u << 20}, {"small.txt", "small\n", 0}});
  const Result result = Scan({Path("cut.zip")});
  const std::vector<std::string> expected = {
      Path("cut.zip") + " - archive ZIP",
      ">" + Path("cut.zip/head.bin") + " infected with Eicar-Test-Signature",
      ">" + Path("cut.zip/zeros.bin") + " - not enough memory to extract!",
      ">" + Path("cut.zip/small.txt") + " - Ok",
  };
  ASSERT_EQ(result.lines, expected) << result.err;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(NeedsResultRow(ClassifyScannerLine(result.lines[2]).type));
}

TEST_F(Scanner, CureDeletesIncurableFilesButNeverCutsArchives) {
  struct Case {
    const char* incurable_files;
    bool delete_archives;
    bool file_gone;
    bool archive_gone;
  };
  const Case cases[] = {{"Report", false, false, false}, {"Delete", false, true, false}, {"Delete", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.incurable_files) + (c.delete_archives ? " with archives" : ""));
    Put("eicar.com", Eicar());
    Put("w/eicar.com", Eicar());
    Put("w/keep.txt", "keep this file\n");
    ASSERT_TRUE(Shell("cd '" + tree_ + "/w' && rm -f ../in.zip && zip -q ../in.zip eicar.com keep.txt"));
    settings_.SetValueS("IncurableFiles", c.incurable_files);
    SetBool("EnableDeleteArchiveAction", c.delete_archives);
    const Result result = Scan({Path("eicar.com"), Path("in.zip")}, true);
    std::vector<std::string> expected = {Path("eicar.com") + " infected with Eicar-Test-Signature",
                                         Path("eicar.com") + " - incurable"};
    if (c.file_gone) expected.push_back(Path("eicar.com") + " - deleted!");
    expected.push_back(Path("in.zip") + " - archive ZIP");
    expected.push_back(">" + Path("in.zip/eicar.com") + " infected with Eicar-Test-Signature");
    expected.push_back(">" + Path("in.zip/keep.txt") + " - Ok");
    expected.push_back(Path("in.zip") + " - incurable");
    if (c.archive_gone) expected.push_back(Path("in.zip") + " - deleted!");
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(access(Path("eicar.com").c_str(), F_OK) != 0, c.file_gone);
    EXPECT_EQ(access(Path("in.zip").c_str(), F_OK) != 0, c.archive_gone);
    // The archive is whole whenever it is kept.
    if (!c.archive_gone) {
      EXPECT_TRUE(Shell("unzip -l '" + Path("in.zip") + "' | grep -q eicar.com"));
    }
    // The front-end turns the cure lines into status updates of its rows.
    for (const std::string& line : result.lines) {
      const ScannerLine parsed = ClassifyScannerLine(line);
      if (parsed.status == "incurable" || parsed.status == "deleted!") {
        EXPECT_TRUE(NeedsStatusUpdate(parsed.type)) << line;
      }
    }
  }
}

TEST_F(Scanner, CheckAppliesTheActionSettings) {
  Put("eicar.com", Eicar());
  settings_.SetValueS("InfectedFiles", "Report");
  EXPECT_EQ(Scan({Path("eicar.com")}).lines.size(), 1u);
  EXPECT_EQ(access(Path("eicar.com").c_str(), F_OK), 0);
  settings_.SetValueS("InfectedFiles", "Delete");
  const Result deleted = Scan({Path("eicar.com")});
  EXPECT_EQ(deleted.lines, (std::vector<std::string>{Path("eicar.com") + " infected with Eicar-Test-Signature",
                                                     Path("eicar.com") + " - deleted!"}));
  EXPECT_NE(access(Path("eicar.com").c_str(), F_OK), 0);
}

TEST_F(Scanner, UsageErrors) {
  kxtest::WriteFile(dir_ + "/targets", "\n");
  ASSERT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
  const std::string list = "-@+" + dir_ + "/targets";
  const std::string ini = "-ini=" + dir_ + "/settings.ini";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-fl"},
      {"-fl", list},
      {"-check", list, ini},
      {"-fl", ini, list},
      {"-fl", list, ini, "-x"},
      {"-fl", "-@+", ini},
      {"-fl", list, "-ini="},
      {"-fl", list, "-ini=" + dir_ + "/no-such.ini"},
      {"-fl", "-@+" + dir_ + "/no-such-list", ini},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {kx::ScannerProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    kxtest::Child child = kxtest::Spawn(argv, dir_ + "/out", dir_ + "/err");
    const Result result = Collect(child, 30s);
    EXPECT_EQ(result.status, 2) << args.size();
    EXPECT_EQ(result.out, "") << args.size();
    const std::vector<std::string> err = kxtest::SplitLines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_EQ(err[0].rfind("korvex", 0) == 0 || err[0].rfind("usage", 0) == 0, true) << err[0];
  }
}

// The settings file and the target list are read whole before the run starts: only
// regular files of a sane size, so that a device, a pipe without a writer or a huge
// file neither holds the run up nor fills the memory. A log that is no regular file
// is not written.
TEST_F(Scanner, StartUpFilesAreRegularFilesOfASaneSize) {
  Put("a.txt", "a\n");
  const std::string list = dir_ + "/targets";
  const std::string ini = dir_ + "/settings.ini";
  kxtest::WriteFile(list, Path("a.txt") + "\n\n");
  ASSERT_TRUE(settings_.CreateIniFile(ini, ConfHolder::AllParts));
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = dir_ + "/directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string huge = dir_ + "/huge";
  ASSERT_TRUE(Shell("truncate -s 100M '" + huge + "'"));
  const std::string settings_problem = "korvex: cannot read the settings file ";
  const std::string list_problem = "korvex: cannot read the target list ";
  const struct {
    std::string list;
    std::string ini;
    std::string message;
  } cases[] = {
      {list, "/dev/zero", settings_problem + "/dev/zero: it is not a regular file"},
      {"/dev/zero", ini, list_problem + "/dev/zero: it is not a regular file"},
      {list, fifo, settings_problem + fifo + ": it is not a regular file"},
      {fifo, ini, list_problem + fifo + ": it is not a regular file"},
      {list, directory, settings_problem + directory + ": it is a directory"},
      {directory, ini, list_problem + directory + ": it is a directory"},
      {list, huge, settings_problem + huge + ": it is larger than 4096 KiB"},
      {huge, ini, list_problem + huge + ": it is larger than 65536 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {kx::ScannerProgram, "-fl", "-@+" + c.list, "-ini=" + c.ini};
#if !defined(__SANITIZE_ADDRESS__)
    // Whatever goes wrong, not at the expense of the machine's memory.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\" \"$@\""});
#endif
    kxtest::Child child = kxtest::Spawn(argv, dir_ + "/out", dir_ + "/err");
    const Result result = Collect(child, 10s);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message + "\n");
  }
  // A pipe as the log: the run goes on without a log instead of waiting for a reader.
  settings_.SetValueS("LogFileName", fifo);
  kxtest::Child child = Start({Path("a.txt")});
  const Result result = Collect(child, 10s);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, std::vector<std::string>{Path("a.txt") + " - Ok"});
  EXPECT_EQ(result.err, "korvex: cannot open the log file " + fifo + ": not a regular file; scanning without a log\n");
}

TEST_F(Scanner, StopSignalEndsTheRunWithoutMoreOutput) {
  for (int i = 0; i < 6000; ++i) Put("many/f" + std::to_string(100000 + i) + ".txt", "text " + std::to_string(i) + "\n");
  kxtest::WriteFile(dir_ + "/targets", Path("many") + "\n\n");
  ASSERT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
  // Standard output is a pipe that is left unread for a while, as a busy front-end
  // might: the scanner is then surely in the middle of its run.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  kxtest::Child child = kxtest::Spawn({kx::ScannerProgram, "-fl", "-@+" + dir_ + "/targets",
                                       "-ini=" + dir_ + "/settings.ini"},
                                      "/dev/fd/" + std::to_string(pipe_fds[1]), dir_ + "/err");
  close(pipe_fds[1]);
  std::string out;
  char chunk[4096];
  while (out.find(" - Ok\n") == std::string::npos) {
    const ssize_t got = read(pipe_fds[0], chunk, sizeof chunk);
    ASSERT_GT(got, 0) << "the scanner ended before reporting an object";
    out.append(chunk, static_cast<std::size_t>(got));
  }
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  const auto sent = std::chrono::steady_clock::now();
  for (ssize_t got; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_TRUE(child.Wait(10s, &status));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kx::engine::kExitInterrupted);

  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  std::vector<std::string> lines = kxtest::SplitLines(out);
  ASSERT_GT(lines.size(), 3u);
  lines.erase(lines.begin(), lines.begin() + 3);
  EXPECT_LT(lines.size(), 6000u);
  // What was reported is a run of the objects in order, each one once.
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], Path("many/f" + std::to_string(100000 + i) + ".txt") + " - Ok");
}

// A stop cuts the object at hand short instead of waiting for the engine to finish
// it: an archive of large members, a large file. The run ends well within the two
// seconds the front-end allows, reports the object as aborted, and leaves no
// temporary files behind.
TEST_F(Scanner, StopCutsTheObjectAtHandShort) {
  const std::string temp = dir_ + "/temp";
  settings_.SetValueS("TempPath", temp);
  MakeZip("members.zip", {{"m1", "", 100u << 20}, {"m2", "", 100u << 20}, {"m3", "", 100u << 20},
                          {"m4", "", 100u << 20}, {"m5", "", 100u << 20}, {"m6", "", 100u << 20}});
  // Holes read as zeros: a large file that takes no disk.
  ASSERT_TRUE(Shell("truncate -s 300M '" + Path("large.bin") + "'"));
  for (const char* name : {"members.zip", "large.bin"}) {
    SCOPED_TRACE(name);
    kxtest::Child child = Start({Path(name)});
    for (int i = 0; i < 1000 && kxtest::ReadFile(dir_ + "/out").find("Total virus records") == std::string::npos; ++i)
      std::this_thread::sleep_for(5ms);
    // Well into the object: extracting a member, or matching the file.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
    const auto sent = std::chrono::steady_clock::now();
    const Result result = Collect(child);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 2000);
    ASSERT_FALSE(result.lines.empty()) << result.out << result.err;
    EXPECT_EQ(result.lines.back(), Path(name) + " - scanning of this object is aborted") << result.out;
    EXPECT_EQ(kxtest::DirectoryEntries(temp), std::set<std::string>{}) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

// Files deleted during a cure that is then stopped are reported, on standard output
// and in the log, although their lines waited behind a slow object when the stop
// came.
TEST_F(Scanner, AStoppedCureReportsEveryFileItDeleted) {
  settings_.SetValueS("IncurableFiles", "Delete");
  ASSERT_TRUE(Shell("truncate -s 300M '" + Path("slow.bin") + "'"));
  std::vector<std::string> targets = {Path("slow.bin")};
  for (int i = 0; i < 30; ++i) {
    const std::string name = "e" + std::to_string(10 + i) + ".com";
    Put(name, Eicar());
    targets.push_back(Path(name));
  }
  kxtest::Child child = Start(targets, true);
  auto deleted = [&] {
    std::vector<std::string> gone;
    for (std::size_t i = 1; i < targets.size(); ++i)
      if (access(targets[i].c_str(), F_OK) != 0) gone.push_back(targets[i]);
    return gone;
  };
  for (int i = 0; i < 2000 && deleted().size() < 10; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  const Result result = Collect(child);
  const std::vector<std::string> gone = deleted();
  ASSERT_GE(gone.size(), 10u) << result.out;
  const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
  for (const std::string& path : gone) {
    EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), path + " - deleted!"), 1) << path << "\n"
                                                                                           << result.out;
    EXPECT_NE(log.find(path + " - deleted!\n"), std::string::npos) << path;
  }
  // And nothing is reported deleted that is still there.
  for (const std::string& line : result.lines) {
    if (line.size() > 11 && line.compare(line.size() - 11, 11, " - deleted!") == 0) {
      EXPECT_NE(access(line.substr(0, line.size() - 11).c_str(), F_OK), 0) << line;
    }
  }
}

// A run cut short says so in its exit status and its log, whatever cut it: each
// stop signal, or the reader of standard output going away.
TEST_F(Scanner, AnInterruptedRunSaysSoInItsStatusAndLog) {
  ASSERT_TRUE(Shell("truncate -s 300M '" + Path("slow.bin") + "'"));
  for (int i = 0; i < 6000; ++i) Put("many/f" + std::to_string(100000 + i) + ".txt", "text " + std::to_string(i) + "\n");
  const struct {
    const char* what;
    int signal;  // 0: standard output is closed by its reader instead
  } cases[] = {{"SIGUSR1", SIGUSR1}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"reader gone", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir_ + "/scanner.log").c_str());
    int status = 0;
    if (c.signal != 0) {
      kxtest::Child child = Start({Path("slow.bin")});
      for (int i = 0; i < 1000 && kxtest::ReadFile(dir_ + "/out").find("Total virus records") == std::string::npos; ++i)
        std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(kill(child.pid, c.signal), 0);
      ASSERT_TRUE(child.Wait(10s, &status));
    } else {
      // As "korvex ... | head -1" does: one read, then the pipe is closed.
      kxtest::WriteFile(dir_ + "/targets", Path("many") + "\n\n");
      ASSERT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
      // The scanner must not hold the reading end itself.
      int pipe_fds[2];
      ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
      kxtest::Child child = kxtest::Spawn({kx::ScannerProgram, "-fl", "-@+" + dir_ + "/targets",
                                           "-ini=" + dir_ + "/settings.ini"},
                                          "/dev/fd/" + std::to_string(pipe_fds[1]), dir_ + "/err");
      close(pipe_fds[1]);
      char chunk[64];
      ASSERT_GT(read(pipe_fds[0], chunk, sizeof chunk), 0);
      close(pipe_fds[0]);
      ASSERT_TRUE(child.Wait(30s, &status));
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kx::engine::kExitInterrupted);
    const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
    EXPECT_NE(log.find("(stopped)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Scan ended at "), std::string::npos) << log;
  }
  // A run that was not cut short keeps its status.
  EXPECT_EQ(Scan({Path("many/f100000.txt")}).status, 0);
}

// A reader that stops reading fills the pipe of standard output; a stop must still
// end the run at once, without waiting for the reader.
TEST_F(Scanner, StopWorksWhileStandardOutputIsFull) {
  for (int i = 0; i < 6000; ++i) Put("many/f" + std::to_string(100000 + i) + ".txt", "text " + std::to_string(i) + "\n");
  kxtest::WriteFile(dir_ + "/targets", Path("many") + "\n\n");
  ASSERT_TRUE(settings_.CreateIniFile(dir_ + "/settings.ini", ConfHolder::AllParts));
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  kxtest::Child child = kxtest::Spawn({kx::ScannerProgram, "-fl", "-@+" + dir_ + "/targets",
                                       "-ini=" + dir_ + "/settings.ini"},
                                      "/dev/fd/" + std::to_string(pipe_fds[1]), dir_ + "/err");
  close(pipe_fds[1]);
  // The pipe is full once what it holds no longer grows.
  int held = -1;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(50ms);
    int now = 0;
    ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &now), 0);
    if (now > 0 && now == held) break;
    held = now;
  }
  ASSERT_GT(held, 0);
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  const bool ended = child.Wait(10s, &status);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  close(pipe_fds[0]);
  if (!ended) child.Kill();
  ASSERT_TRUE(ended);
  EXPECT_LT(took.count(), 2000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kx::engine::kExitInterrupted);
  EXPECT_NE(kxtest::ReadFile(dir_ + "/scanner.log").find("(stopped)\n"), std::string::npos);
}

// The scanner's peak memory does not grow with the size of the objects times the
// threads: eight links to one large file, scanned side by side, take barely more
// than one small file does. (bench/engine_memory_stop.sh has the figures against
// clamscan.)
TEST_F(Scanner, PeakMemoryDoesNotGrowWithObjectSizeTimesThreads) {
  // The peak resident memory of one run, in KiB, from the kernel's account of it.
  auto peak = [&](const std::vector<std::string>& targets) -> long {
    kxtest::Child child = Start(targets);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      int status = 0;
      rusage usage {};
      const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
      if (done == child.pid) {
        child.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << kxtest::ReadFile(dir_ + "/err");
        return usage.ru_maxrss;
      }
      if (done < 0 || std::chrono::steady_clock::now() > deadline) {
        child.Kill();
        ADD_FAILURE() << "the scanner did not end";
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
  };
  Put("small.txt", "small\n");
  ASSERT_TRUE(Shell("truncate -s 100M '" + Path("large.bin") + "'"));
  std::vector<std::string> links;
  for (int i = 0; i < 8; ++i) {
    links.push_back(Path("link" + std::to_string(i) + ".bin"));
    ASSERT_EQ(symlink(Path("large.bin").c_str(), links.back().c_str()), 0);
  }
  const long small = peak({Path("small.txt")});
  const long large = peak(links);
  ASSERT_GT(small, 0);
  // Less than one of the objects, whatever the number of threads.
  EXPECT_LT(large - small, 64 * 1024) << "peak " << large << " KiB, with a small file " << small << " KiB";
}

// A run killed before it could remove its work directory (the front-end's last
// resort) leaves it behind; the next run removes it, and only such directories.
TEST_F(Scanner, WorkDirectoriesLeftByKilledRunsAreRemoved) {
  const std::string temp = dir_ + "/temp";
  settings_.SetValueS("TempPath", temp);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string left = "korvex." + std::to_string(gone) + ".abcdef";
  const std::string alive = "korvex." + std::to_string(getpid()) + ".abcdef";
  const std::string open_mode = "korvex." + std::to_string(gone) + ".ghijkl";
  for (const std::string& name : {left, alive, open_mode, std::string("korvex.notapid")}) {
    kxtest::WriteFile(temp + "/" + name + "/member.tmp", "extracted\n");
    ASSERT_EQ(chmod((temp + "/" + name).c_str(), name == open_mode ? 0755 : 0700), 0);
  }
  Put("a.txt", "a\n");
  EXPECT_EQ(Scan({Path("a.txt")}).lines, std::vector<std::string>{Path("a.txt") + " - Ok"});
  EXPECT_EQ(kxtest::DirectoryEntries(temp), (std::set<std::string>{alive, open_mode, "korvex.notapid"}));
}

TEST_F(Scanner, PriorityAsANiceValue) {
  // The process the front-end started is the one that scans: no resident engine.
  SetInt("ResidentEngineIdle", 0);
  for (int i = 0; i < 3000; ++i) Put("many/f" + std::to_string(i) + ".txt", "x" + std::to_string(i) + "\n");
  SetInt("ScanPriority", 7);
  kxtest::Child child = Start({Path("many")});
  int nice_seen = -100;
  for (int i = 0; i < 500 && nice_seen == -100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child.pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && kxtest::ReadFile(dir_ + "/out").find(" - Ok") != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      for (int n = 3; n <= 19 && fields >> field; ++n)
        if (n == 19) nice_seen = std::stoi(field);
    }
    std::this_thread::sleep_for(5ms);
  }
  const Result result = Collect(child);
  EXPECT_EQ(nice_seen, 7);
  EXPECT_EQ(result.lines.size(), 3000u);
}

TEST_F(Scanner, VanishedTemporaryDirectoryNeverPassesForClean) {
  for (int i = 0; i < 3000; ++i) Put("many/f" + std::to_string(100000 + i) + ".txt", "text " + std::to_string(i) + "\n");
  Put("many/z-eicar.com", Eicar());
  const std::string temp = dir_ + "/temp";
  settings_.SetValueS("TempPath", temp);
  kxtest::Child child = Start({Path("many")});
  for (int i = 0; i < 500 && kxtest::ReadFile(dir_ + "/out").find(" - Ok") == std::string::npos; ++i)
    std::this_thread::sleep_for(5ms);
  // A cleaner of old temporary files strikes in the middle of the run.
  Shell("rm -rf '" + temp + "'/korvex.*");
  const Result result = Collect(child);
  ASSERT_EQ(result.lines.size(), 3001u);
  EXPECT_EQ(result.lines.back(), Path("many/z-eicar.com") + " infected with Eicar-Test-Signature") << result.err;
  EXPECT_EQ(result.status, 1);
}

TEST_F(Scanner, LogKeptUnderItsLimit) {
  for (int i = 0; i < 400; ++i) Put("many/f" + std::to_string(i) + ".txt", "x\n");
  SetBool("LimitLog", true);
  SetInt("MaxLogSize", 4);
  const Result result = Scan({Path("many")});
  ASSERT_EQ(result.lines.size(), 400u);
  struct stat log {};
  ASSERT_EQ(stat((dir_ + "/scanner.log").c_str(), &log), 0);
  EXPECT_LE(log.st_size, 4 * 1024);
  EXPECT_GT(log.st_size, 0);
  const std::string text = kxtest::ReadFile(dir_ + "/scanner.log");
  // The newest lines are in the current log.
  EXPECT_NE(text.find(result.lines.back()), std::string::npos);
  EXPECT_EQ(access((dir_ + "/scanner.log.old").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// The front-end's first start imports the installed settings file and links the
// installed bases into the user's tree; the scanner then finds them through the
// user's own settings file.
TEST_F(Scanner, FindsTheShippedBaseThroughTheUsersFirstStartSettings) {
  ConfHolder& main_store = getMainConf();
  main_store.SetAllVariablesFromIniFile(nullptr);
  const std::string user_settings = main_store.GetValueS("GUI_MyIniFileName");
  ASSERT_EQ(access(user_settings.c_str(), R_OK), 0);
  Put("eicar.com", Eicar());
  kxtest::WriteFile(dir_ + "/targets", Path("eicar.com") + "\n\n");
  kxtest::Child child = kxtest::Spawn(
      {kx::ScannerProgram, "-fl", "-@+" + dir_ + "/targets", "-ini=" + user_settings}, dir_ + "/out", dir_ + "/err");
  const Result result = Collect(child);
  ASSERT_EQ(result.head.size(), 3u) << result.out << result.err;
  EXPECT_EQ(result.head[2], "Total virus records: 1");
  EXPECT_EQ(result.lines, std::vector<std::string>{Path("eicar.com") + " infected with Eicar-Test-Signature"});
  EXPECT_EQ(result.status, 1);
}

}  // namespace

namespace {

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A base of the engine's own kind (".ndb", loaded as it is) beside the shipped one,
// with signatures whose names say their kind.
TEST_F(Scanner, DetectionKindsHaveTheirPhrasesAndActions) {
  const struct {
    const char* signature;
    const char* file;
    const char* phrase;
  } kinds[] = {
      {"PUA.Test.Adware.Marker", "ad.bin", "contains an advertising software"},
      {"Test.Dialer.Marker", "dial.bin", "contains a dialer program"},
      {"Test.Joke.Marker", "joke.bin", "contains a joke (hoax) program"},
      {"PUA.Test.Tool.Marker", "risk.bin", "contains a potentially dangerous software"},
      {"Test.HackTool.Marker", "hack.bin", "contains an intrusion tool"},
  };
  std::string base;
  for (const auto& kind : kinds) {
    const std::string marker = std::string("korvex test marker for ") + kind.signature;
    base += std::string(kind.signature) + ":0:*:" + Hex(marker) + "\n";
    Put(std::string("k/") + kind.file, "some bytes before " + marker + " and after\n");
  }
  kxtest::WriteFile(dir_ + "/extra/extra.ndb", base);
  SetList("VirusBase", {std::string(kx::BasesDir) + "/*.vdb", dir_ + "/extra/*.ndb"});
  const Result result = Scan({Path("k")});
  ASSERT_EQ(result.head.size(), 3u) << result.err;
  EXPECT_EQ(result.head[2], "Total virus records: 6");
  std::vector<std::string> expected;
  for (const auto& kind : kinds) expected.push_back(Path(std::string("k/") + kind.file) + " " + kind.phrase + " " + kind.signature);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(result.lines, expected);
  for (const std::string& line : result.lines) EXPECT_TRUE(NeedsResultRow(ClassifyScannerLine(line).type)) << line;

  // Each kind has its own action: adware is deleted, the rest only reported.
  settings_.SetValueS("ActionAdware", "Delete");
  const Result acted = Scan({Path("k/ad.bin"), Path("k/joke.bin")});
  EXPECT_EQ(acted.lines.size(), 3u);
  EXPECT_EQ(acted.lines[1], Path("k/ad.bin") + " - deleted!");
  EXPECT_NE(access(Path("k/ad.bin").c_str(), F_OK), 0);
  EXPECT_EQ(access(Path("k/joke.bin").c_str(), F_OK), 0);
}

// What each action setting does to a finding of each kind that only reports it by
// default: Delete removes the file; Cure, having nothing to cut out of it, leaves it
// to the setting for incurable files (reported incurable, and deleted when that
// setting says Delete), as for any other detection.
TEST_F(Scanner, EachUnwantedKindIsDeletedOrLeftToTheIncurableSettingAsAsked) {
  const struct {
    const char* variable;
    const char* signature;
    const char* phrase;
  } kinds[] = {
      {"ActionAdware", "PUA.Test.Adware.Marker", "contains an advertising software"},
      {"ActionDialers", "Test.Dialer.Marker", "contains a dialer program"},
      {"ActionJokes", "Test.Joke.Marker", "contains a joke (hoax) program"},
      {"ActionRiskware", "PUA.Test.Tool.Marker", "contains a potentially dangerous software"},
      {"ActionHacktools", "Test.HackTool.Marker", "contains an intrusion tool"},
  };
  const struct {
    const char* action;
    const char* incurable;
    std::vector<std::string> then;  // the lines after the finding's own
    bool removed;
  } actions[] = {
      {"Report", "Delete", {}, false},
      {"Cure", "Report", {" - incurable"}, false},
      {"Cure", "Delete", {" - incurable", " - deleted!"}, true},
      {"Delete", "Report", {" - deleted!"}, true},
  };
  std::string base;
  for (const auto& kind : kinds)
    base += std::string(kind.signature) + ":0:*:" + Hex(std::string("korvex marker of ") + kind.signature) + "\n";
  kxtest::WriteFile(dir_ + "/extra/extra.ndb", base);
  SetList("VirusBase", {std::string(kx::BasesDir) + "/*.vdb", dir_ + "/extra/*.ndb"});
  for (const auto& kind : kinds) {
    for (const auto& action : actions) {
      SCOPED_TRACE(std::string(kind.variable) + " = " + action.action + ", IncurableFiles = " + action.incurable);
      for (const auto& other : kinds) settings_.SetValueS(other.variable, "Report");
      settings_.SetValueS(kind.variable, action.action);
      settings_.SetValueS("IncurableFiles", action.incurable);
      const std::string file = Path("kinds/one of them.bin");
      Put("kinds/one of them.bin", std::string("before korvex marker of ") + kind.signature + " after\n");
      const Result result = Scan({file});
      std::vector<std::string> expected = {file + " " + kind.phrase + " " + kind.signature};
      for (const std::string& line : action.then) expected.push_back(file + line);
      EXPECT_EQ(result.lines, expected) << result.err;
      EXPECT_EQ(access(file.c_str(), F_OK) != 0, action.removed);
    }
  }
}

// A hash base large enough that loading it takes the engine a good while, named as
// the updater names the bases it installs.
void WriteLargeHashBase(const std::string& path, int hashes) {
  std::string base;
  base.reserve(static_cast<std::size_t>(hashes) * 60);
  char line[96];
  for (unsigned i = 0; i < static_cast<unsigned>(hashes); ++i) {
    const int length = std::snprintf(line, sizeof line, "%08x%08x%08x%08x:%u:Test.Hash-%u\n", i, i * 7919u, ~i,
                                     i ^ 0x5a5a5a5au, 1000 + i % 4096, i);
    base.append(line, static_cast<std::size_t>(length));
  }
  kxtest::WriteFile(path, base);
}

std::string Link(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The processes of this sandbox (tests beside it use the same paths) whose command
// line names this file: the scanner and any process it forked, which keeps it.
int ProcessesNaming(const std::string& needle) {
  const std::string sandbox = Link("/proc/self/ns/mnt");
  int count = 0;
  for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    if (Link("/proc/" + entry + "/ns/mnt") != sandbox) continue;
    std::string command_line = kxtest::ReadFile("/proc/" + entry + "/cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    if (command_line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

// True when the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : kxtest::DirectoryEntries(fds))
    if (Link(fds + "/" + fd) == path) return true;
  return false;
}

// The process, `pid` or one of its children, that has `path` open; 0 for none.
pid_t ProcessWithOpen(pid_t pid, const std::string& path) {
  if (HasOpen(pid, path)) return pid;
  const std::string children = kxtest::ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (std::size_t at = 0; at < children.size();) {
    const std::size_t end = children.find(' ', at);
    const std::string id = children.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? children.size() : end + 1;
    if (!id.empty() && HasOpen(static_cast<pid_t>(std::stol(id)), path)) return static_cast<pid_t>(std::stol(id));
  }
  return 0;
}

// While the engine reads its bases the scanner has one thread: with a second one the
// C library would lock and unlock for every character the engine reads from them.
TEST_F(Scanner, BasesLoadInAProcessOfOneThread) {
  // A run that loads its own bases (the resident engine loads them in its own process).
  SetInt("ResidentEngineIdle", 0);
  const std::string base = std::string(kx::BasesDir) + "/large.hdb.vdb";
  WriteLargeHashBase(base, 600000);
  Put("clean.txt", "nothing to see here\n");
  kxtest::Child child = Start({Path("clean.txt")});
  int samples = 0;
  std::set<std::size_t> thread_counts;
  for (int i = 0; i < 20000 && kxtest::ReadFile(dir_ + "/out").empty(); ++i) {
    // The engine loads in the scanner's confined child (or in the scanner itself,
    // unconfined). A count taken while the base was open, before and after, was
    // taken while the engine read it.
    const pid_t loader = ProcessWithOpen(child.pid, base);
    if (loader > 0) {
      const std::size_t threads = kxtest::DirectoryEntries("/proc/" + std::to_string(loader) + "/task").size();
      if (HasOpen(loader, base)) {
        thread_counts.insert(threads);
        ++samples;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  const Result result = Collect(child);
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.head.size(), 3u) << result.out << result.err;
  EXPECT_EQ(result.head[2], "Total virus records: 600001");
  EXPECT_EQ(result.lines, std::vector<std::string>{Path("clean.txt") + " - Ok"});
  ASSERT_GT(samples, 10) << "the engine was never seen reading the base";
  EXPECT_EQ(thread_counts, std::set<std::size_t>{1});
}

// A stop while the engine loads its bases ends the run as promptly as one during the
// scan, with its log completed, its temporary files removed and nothing left running.
TEST_F(Scanner, StopWhileTheBasesLoadEndsTheRun) {
  // A run that loads its own bases; ResidentEngine.StopWhileTheEngineLoads is the
  // same with the resident engine.
  SetInt("ResidentEngineIdle", 0);
  WriteLargeHashBase(std::string(kx::BasesDir) + "/large.hdb.vdb", 1500000);
  const std::string temp = dir_ + "/temp";
  settings_.SetValueS("TempPath", temp);
  Put("clean.txt", "nothing to see here\n");
  for (const int signal : {SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::remove((dir_ + "/scanner.log").c_str());
    kxtest::Child child = Start({Path("clean.txt")});
    for (int i = 0; i < 5000 && kxtest::ReadFile(dir_ + "/scanner.log").find("Scan started at") == std::string::npos; ++i)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(kill(child.pid, signal), 0);
    const auto sent = std::chrono::steady_clock::now();
    const Result result = Collect(child);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(result.status, kx::engine::kExitInterrupted) << result.err;
    // Stopped before the bases were loaded: nothing was reported.
    EXPECT_EQ(result.out, "");
    const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
    EXPECT_NE(log.find("Stopped before scanning (stopped)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Scan ended at "), std::string::npos) << log;
    EXPECT_EQ(kxtest::DirectoryEntries(temp), std::set<std::string>{});
    int left = ProcessesNaming(dir_ + "/settings.ini");
    for (int i = 0; i < 100 && left > 0; ++i) {
      std::this_thread::sleep_for(10ms);
      left = ProcessesNaming(dir_ + "/settings.ini");
    }
    EXPECT_EQ(left, 0);
  }
  // Without a stop the same start-up runs to its end and leaves nothing behind either.
  const Result result = Scan({Path("clean.txt")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, std::vector<std::string>{Path("clean.txt") + " - Ok"});
  EXPECT_EQ(ProcessesNaming(dir_ + "/settings.ini"), 0);
}

// Signatures of potentially unwanted programs come in bases of their own kinds
// (".ndu", ".hdu", ...), which the engine loads only when asked. Every action a
// setting can hold reports such a finding, so they are loaded under all of them,
// and under either check mode's presets.
TEST_F(Scanner, PotentiallyUnwantedProgramsAreFoundUnderEverySetting) {
  const std::string marker = "korvex test marker of an advertising program";
  kxtest::WriteFile(std::string(kx::BasesDir) + "/adware.ndu.vdb", "PUA.Test.Adware.Marker:0:*:" + HexOf(marker) + "\n");
  const struct {
    const char* setting;
    const char* value;
  } cases[] = {
      {"ActionAdware", "Report"},     {"ActionAdware", "Delete"},    {"ActionAdware", "Cure"},
      {"ActionAdware", "Ignore"},  // not an action: reads as Report
      {"ActionRiskware", "Delete"},  {"GUI_CheckMode", "Fast"},     {"GUI_CheckMode", "Full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " = " + c.value);
    ASSERT_TRUE(settings_.ReadIniFile(kx::ScannerIniFile));
    settings_.SetList("ExcludePaths", StringList());
    settings_.SetValueS("LogFileName", dir_ + "/scanner.log");
    if (std::string(c.setting) == "GUI_CheckMode") {
      // The presets of the check modes, as the front-end writes them.
      const bool fast = std::string(c.value) == "Fast";
      SetBool("HeuristicAnalysis", !fast);
      SetInt("ScanPriority", 0);
      settings_.SetValueS("ScanFiles", fast ? "ByFormat" : "All");
      SetBool("CheckArchives", true);
      SetBool("FollowLinks", !fast);
    } else {
      settings_.SetValueS(c.setting, c.value);
    }
    Shell("rm -rf '" + tree_ + "' && mkdir '" + tree_ + "'");
    // In an archive, so that a check that only opens formats looks inside too.
    Put("src/ad.bin", "bytes before the " + marker + " and after\n");
    Put("src/eicar.com", Eicar());
    ASSERT_TRUE(Shell("cd '" + tree_ + "/src' && zip -q ../pack.zip ad.bin eicar.com"));
    const Result result = Scan({Path("pack.zip")});
    ASSERT_EQ(result.head.size(), 3u) << result.err;
    EXPECT_EQ(result.head[2], "Total virus records: 2");
    const std::string lines = [&] {
      std::string all;
      for (const std::string& line : result.lines) all += line + "\n";
      return all;
    }();
    EXPECT_NE(lines.find("ad.bin contains an advertising software PUA.Test.Adware.Marker\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("eicar.com infected with Eicar-Test-Signature\n"), std::string::npos) << lines;
  }
}

TEST_F(Scanner, WithoutAnySignatureNothingIsCalledClean) {
  Put("eicar.com", Eicar());
  SetList("VirusBase", {dir_ + "/nothing-here/*.vdb"});
  const Result result = Scan({Path("eicar.com")});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.lines.empty()) << result.out;
  EXPECT_NE(result.err.find("no virus signatures"), std::string::npos) << result.err;
}

// Bases that the engine refuses. ClamAV's own test files (the clamav-testfiles
// package) are found by the MD5 hash of their test program, clam.exe, which most of
// them carry plain, packed, or inside an archive or a mail.
constexpr const char* kTestFiles = "/usr/share/clamav-testfiles";
constexpr const char* kTestProgramHash = "aa15bcf478d165efd2065190eb473bcb:544:ClamAV-Test-File.UNOFFICIAL\n";
// A logical signature whose second part is too short: the engine refuses it after
// its first part (a text that clam.exe holds) has gone into its matcher.
constexpr const char* kHalfLogicalSignature = "Damaged.Sig;Target:0;0&1;4b45524e454c33322e444c4c;41\n";

// The lines as one text; the engine names some members after temporary files of
// random names, which differ from run to run.
std::string Joined(const std::vector<std::string>& lines) {
  static const std::regex temporary("clamav-[0-9a-f]{32}\\.tmp");
  std::string all;
  for (const std::string& line : lines) all += std::regex_replace(line, temporary, "clamav-TEMPORARY.tmp") + "\n";
  return all;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) { return line.find(part) != std::string::npos; }));
}

class DamagedBases : public Scanner {
 protected:
  void SetUp() override {
    Scanner::SetUp();
    ASSERT_EQ(access((std::string(kTestFiles) + "/clam.exe").c_str(), R_OK), 0)
        << "ClamAV's test files are missing: install clamav-testfiles (scripts/packages.txt)";
    bases_ = dir_ + "/bases";
    kxtest::WriteFile(bases_ + "/test-files.hdb", kTestProgramHash);
    SetList("VirusBase", {bases_ + "/*"});
  }

  // Whether the run's standard error and its log name the base as not used: as one
  // the engine refused, or one the trust check turned away before (a link to a device
  // that everyone may write, such as /dev/zero).
  void ExpectNamed(const Result& result, const std::string& base) {
    const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
    auto named = [&base](const std::string& text, const std::string& prefix) {
      return text.find(prefix + base + ": ") != std::string::npos ||
             text.find(prefix + base + " is not used: ") != std::string::npos;
    };
    EXPECT_TRUE(named(result.err, "korvex: virus base ")) << result.err;
    EXPECT_TRUE(named(log, "Virus base ")) << log;
  }

  std::string bases_;
};

// The first part of the refused signature stayed in the engine, and the scan of the
// first file that held it crashed (in the engine's logical-signature matcher).
// A signature whose name is not UTF-8 made libclamav abort the scan of a file it
// matched. Such a base is named and left out, small or large, and the file is
// checked with the other bases.
TEST_F(DamagedBases, ABaseWhoseTextIsNotUtf8IsNamedAndTheCheckGoesOn) {
  Put("dropper.exe", "MZ ... KERNEL32.DLL ... ExitProcess ...\n");
  const Result alone = Scan({Path("dropper.exe")});
  const std::string name_not_utf8 = "\x03Good.\xb1\x90\x98\x96" "cal";
  const std::string signature =
      name_not_utf8 + ";Target:0;0&1;" + HexOf("KERNEL32.DLL") + ";" + HexOf("ExitProcess") + "\n";
  std::string filler;
  for (int i = 0; filler.size() < (3u << 19); ++i)
    filler += "Filler.Logical-" + std::to_string(i) + ";Target:0;0;" + HexOf("filler text " + std::to_string(i)) + "\n";
  for (const std::string& before : {std::string(), filler}) {
    SCOPED_TRACE(before.empty() ? "small base" : "large base");
    kxtest::WriteFile(bases_ + "/damaged.ldb", before + signature);
    const Result beside = Scan({Path("dropper.exe")});
    EXPECT_EQ(beside.status, 2) << beside.err;
    EXPECT_EQ(Joined(beside.lines), Joined(alone.lines));
    ExpectNamed(beside, bases_ + "/damaged.ldb");
    EXPECT_NE(beside.err.find("korvex: virus base " + bases_ + "/damaged.ldb: line " +
                              std::to_string(before.empty() ? 1 : std::count(before.begin(), before.end(), '\n') + 1) +
                              " is not UTF-8 text\n"),
              std::string::npos)
        << beside.err;
  }
}

TEST_F(DamagedBases, AHalfLoadedLogicalSignatureBesideAGoodBaseChangesNoDetection) {
  const Result alone = Scan({kTestFiles});
  ASSERT_EQ(alone.status, 1) << alone.err;
  // The test program, plain, packed, in archives and in mails.
  ASSERT_GE(Count(alone.lines, " infected with ClamAV-Test-File.UNOFFICIAL"), 30u) << Joined(alone.lines);

  // Alone, and after more than a megabyte of good signatures: a small base is tried
  // on its own first, a large one goes straight into the engine that scans.
  std::string filler;
  for (int i = 0; filler.size() < (3u << 19); ++i)
    filler += "Filler.Logical-" + std::to_string(i) + ";Target:0;0;" + HexOf("filler text " + std::to_string(i)) + "\n";
  for (const std::string& before : {std::string(), filler}) {
    SCOPED_TRACE(before.empty() ? "small base" : "large base");
    kxtest::WriteFile(bases_ + "/damaged.ldb", before + kHalfLogicalSignature);
    const Result beside = Scan({kTestFiles});
    EXPECT_EQ(beside.status, 1) << beside.err;
    EXPECT_EQ(Joined(beside.lines), Joined(alone.lines));
    EXPECT_EQ(beside.head, alone.head);
    ExpectNamed(beside, bases_ + "/damaged.ldb");
    EXPECT_NE(beside.err.find("korvex: virus base " + bases_ + "/damaged.ldb: Malformed database\n"), std::string::npos)
        << beside.err;
  }

  // Nothing found, but not every base used: the check ends with an error status.
  Put("clean.txt", "a clean file\n");
  const Result clean = Scan({Path("clean.txt")});
  EXPECT_EQ(clean.status, 2) << clean.err;
  EXPECT_EQ(Joined(clean.lines), Path("clean.txt") + " - Ok\n");
  ExpectNamed(clean, bases_ + "/damaged.ldb");
}

// A directory of bases that holds a link to a device, or a pipe, under a base's
// name: the engine would read it for ever.
TEST_F(DamagedBases, ADirectoryOfBasesWithALinkToADeviceOrAPipeIsNotReadForever) {
  Put("clam.exe", kxtest::ReadFile(std::string(kTestFiles) + "/clam.exe"));
  ASSERT_EQ(symlink("/dev/zero", (bases_ + "/zero.ndb").c_str()), 0);
  ASSERT_EQ(mkfifo((bases_ + "/pipe.hdb").c_str(), 0600), 0);
  SetList("VirusBase", {bases_});
  kxtest::Child child = Start({Path("clam.exe")});
  const Result result = Collect(child, 20s);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(Joined(result.lines), Path("clam.exe") + " infected with ClamAV-Test-File.UNOFFICIAL\n");
  ExpectNamed(result, bases_ + "/zero.ndb");
  ExpectNamed(result, bases_ + "/pipe.hdb");
}

// One kind of base, damaged in every way, beside the good base: the check finds
// what the good base alone finds, names the damaged base when the engine refuses it,
// and neither crashes nor hangs. The damaged bases that begin with a signature of
// their own (`partial`) show whether a refused base left a part of itself behind:
// that signature would find the clean file, allow the test program, or ignore the
// good base's signature.
class DamagedBaseKinds : public DamagedBases, public ::testing::WithParamInterface<const char*> {
 protected:
  // A signed or unsigned container made like ClamAV's: a header, then a gzipped tar
  // of an index (".info") and the bases it lists.
  void MakeContainer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    std::string script =
        "import hashlib, io, sys, tarfile, gzip\n"
        "members = []\n";
    for (const auto& member : members)
      script += "members.append(('" + member.first + "', bytes.fromhex('" + HexOf(member.second) + "')))\n";
    script +=
        "head = 'ClamAV-VDB:13 Dec 2026 09-00 +0000:7:%d:90:%s:X:kx:1797150000' % (len(members), '0' * 32)\n"
        "info = head + '\\n' + ''.join('%s:%d:%s\\n' % (n, len(d), hashlib.sha256(d).hexdigest()) for n, d in members)\n"
        "tar = io.BytesIO()\n"
        "with tarfile.open(fileobj=tar, mode='w', format=tarfile.USTAR_FORMAT) as t:\n"
        "    for n, d in [('kx.info', info.encode())] + members:\n"
        "        entry = tarfile.TarInfo(n)\n"
        "        entry.size = len(d)\n"
        "        t.addfile(entry, io.BytesIO(d))\n"
        "open(sys.argv[1], 'wb').write(head.encode().ljust(512, b' ') + gzip.compress(tar.getvalue()))\n";
    kxtest::WriteFile(dir_ + "/make_container.py", script);
    ASSERT_TRUE(Shell("python3 '" + dir_ + "/make_container.py' '" + path + "'"));
  }

  static std::string Md5Line(const std::string& contents, const std::string& name) {
    return Digest("md5sum", contents) + ":" + std::to_string(contents.size()) + ":" + name + "\n";
  }
  static std::string Sha256Line(const std::string& contents, const std::string& name) {
    return Digest("sha256sum", contents) + ":" + std::to_string(contents.size()) + ":" + name + "\n";
  }
  static std::string Digest(const char* tool, const std::string& contents) {
    const std::string file = std::string(kx::WinDir) + "scan/digest-input";
    kxtest::WriteFile(file, contents);
    FILE* pipe = popen((std::string(tool) + " '" + file + "'").c_str(), "r");
    char digest[65] = {};
    EXPECT_NE(pipe, nullptr);
    if (pipe != nullptr) {
      EXPECT_EQ(std::fscanf(pipe, "%64s", digest), 1);
      pclose(pipe);
    }
    return digest;
  }
};

TEST_P(DamagedBaseKinds, AreNamedAndChangeNoDetection) {
  const std::string kind = GetParam();
  const std::string clean = "a clean file\n";
  const std::string program = kxtest::ReadFile(std::string(kTestFiles) + "/clam.exe");
  Put("clean.txt", clean);
  Put("clam.exe", program);
  Put("src/clean.txt", clean);
  ASSERT_TRUE(Shell("cd '" + tree_ + "/src' && zip -q ../clean.zip clean.txt && rm -r '" + tree_ + "/src'"));
  ASSERT_TRUE(Shell("cp '" + std::string(kTestFiles) + "/clam.zip' '" + tree_ + "/'"));
  const std::vector<std::string> targets = {Path("clean.txt"), Path("clam.exe"), Path("clean.zip"), Path("clam.zip")};
  const Result alone = Scan(targets);
  ASSERT_EQ(alone.status, 1) << alone.err;
  ASSERT_EQ(Count(alone.lines, " infected with ClamAV-Test-File.UNOFFICIAL"), 2u) << Joined(alone.lines);

  // A signature of the damaged base's own kind that would change the result, then a
  // line that the engine refuses.
  std::string partial;
  if (kind == "hdb") partial = Md5Line(clean, "Partial.Hash") + "not a hash line\n";
  if (kind == "hsb") partial = Sha256Line(clean, "Partial.Sha") + Digest("sha256sum", program) + ":many:Bad\n";
  if (kind == "ndb") partial = "Partial.Body:0:*:" + HexOf("a clean file") + "\nBad.Body:0:*:zz\n";
  if (kind == "ldb") partial = "Partial.Logical;Target:0;0;" + HexOf("a clean file") + "\n" + kHalfLogicalSignature;
  if (kind == "cdb") partial = "Partial.Container:CL_TYPE_ZIP:*:clean\\.txt:*:*:*:*:*:*\nBad.Container:CL_TYPE_ZIP\n";
  if (kind == "fp") partial = Md5Line(program, "Partial.Allowed") + "not a hash line\n";
  if (kind == "sfp") partial = Sha256Line(program, "Partial.Allowed") + "not a hash line\n";
  if (kind == "ign2") partial = std::string("ClamAV-Test-File.UNOFFICIAL\n") + std::string(1, '\0') + "\x01\x02\n";
  const bool container = kind == "cvd" || kind == "cld" || kind == "cud";

  std::string binary;
  unsigned seed = 7;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16));

  const struct Variant {
    const char* name;
    bool refused;  // false where the engine takes the damaged file as it is
  } variants[] = {
      {"partial", true},   {"truncated", kind != "ign2"}, {"binary", true},     {"empty", kind != "ign2"},
      {"directory", true}, {"device", true},              {"long line", kind != "ign2"},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(kind + ", " + variant.name);
    const std::string name = variant.name;
    // Named so that it loads before the good base: a list of names to ignore acts on
    // what is loaded after it.
    const std::string damaged = bases_ + "/damaged." + kind;
    ASSERT_TRUE(Shell("rm -rf '" + damaged + "'"));
    if (name == "partial") {
      if (kind == "cud") {
        MakeContainer(damaged, {{"partial.hdb", Md5Line(clean, "Partial.Hash")}, {"damaged.ldb", kHalfLogicalSignature}});
      } else if (container) {
        // Unsigned: a vendor database must carry a valid signature.
        MakeContainer(damaged, {{"partial.hdb", Md5Line(clean, "Partial.Hash")}});
      } else {
        kxtest::WriteFile(damaged, partial);
      }
    } else if (name == "truncated") {
      if (container) {
        MakeContainer(damaged, {{"partial.hdb", Md5Line(clean, "Partial.Hash")}});
        ASSERT_EQ(truncate(damaged.c_str(), 600), 0);
      } else {
        kxtest::WriteFile(damaged, partial.substr(0, 13));
      }
    } else if (name == "binary") {
      kxtest::WriteFile(damaged, binary);
    } else if (name == "empty") {
      kxtest::WriteFile(damaged, "");
    } else if (name == "directory") {
      ASSERT_EQ(mkdir(damaged.c_str(), 0755), 0);
    } else if (name == "device") {
      ASSERT_EQ(symlink("/dev/zero", damaged.c_str()), 0);
    } else {
      kxtest::WriteFile(damaged, std::string(10u << 20, 'A') + "\n");
    }
    kxtest::Child child = Start(targets);
    const Result beside = Collect(child, 30s);
    EXPECT_EQ(beside.status, 1) << beside.err;
    EXPECT_EQ(Joined(beside.lines), Joined(alone.lines));
    if (variant.refused) {
      ExpectNamed(beside, damaged);
    } else {
      EXPECT_EQ(beside.err.find("korvex: virus base "), std::string::npos) << beside.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedBaseKinds,
                         ::testing::Values("hdb", "hsb", "ndb", "ldb", "cdb", "fp", "sfp", "ign2", "cvd", "cld", "cud"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
// The tree of the confinement tests: findings plain, in an archive and under names
// users really have, clean files beside them.
void PutConfinementTree(const std::function<void(const std::string&, const std::string&)>& put,
                        const std::string& eicar) {
  for (const std::string name : {"plain.com", "new\nline.com", "a - Ok", "non-utf8-\xff\xfe.com", "archive"})
    put("c/" + name, eicar);
  put("c/keep.txt", "keep this file\n");
  put("c/sub/keep, too.txt", "and this one\n");
  put("c/sub/eicar.com", eicar);
}

TEST_F(Scanner, ConfinedAndUnconfinedChecksGiveTheSameRows) {
  PutConfinementTree([this](const std::string& name, const std::string& text) { Put(name, text); }, Eicar());
  ASSERT_TRUE(Shell("cd '" + tree_ + "/c/sub' && zip -q ../in.zip eicar.com 'keep, too.txt'"));
  settings_.SetValueS("TempPath", dir_ + "/temp");
  Result results[2];
  std::string logs[2];
  for (const bool confine : {true, false}) {
    SCOPED_TRACE(confine ? "confined" : "unconfined");
    SetBool("ConfineScanner", confine);
    std::remove((dir_ + "/scanner.log").c_str());
    results[confine] = Scan({Path("c")});
    logs[confine] = kxtest::ReadFile(dir_ + "/scanner.log");
    EXPECT_EQ(results[confine].status, 1) << results[confine].err;
    // Turned off by the user: said in the log, not on standard error.
    EXPECT_EQ(results[confine].err.find("unconfined"), std::string::npos) << results[confine].err;
  }
  EXPECT_EQ(results[true].lines.size(), 11u) << results[true].out;
  EXPECT_EQ(results[true].lines, results[false].lines);
  EXPECT_EQ(results[true].head, results[false].head);
  EXPECT_NE(logs[true].find("\nThe engine runs confined\n"), std::string::npos) << logs[true];
  EXPECT_NE(logs[false].find("\nThe engine runs unconfined: confinement is turned off in the settings\n"),
            std::string::npos)
      << logs[false];
  // The log of the confined run, written by its parent, holds every line of the run.
  for (const std::string& line : results[true].lines) EXPECT_NE(logs[true].find(line), std::string::npos) << line;
  EXPECT_NE(logs[true].find("Objects: "), std::string::npos) << logs[true];
  EXPECT_NE(logs[true].find("Scan ended at "), std::string::npos) << logs[true];
  // The work directory went with the run.
  EXPECT_TRUE(kxtest::DirectoryEntries(dir_ + "/temp").empty());
}

// Counts the engine's directories of objects (named "scantemp.N", one for each
// scanning thread), by name, made in the work directories ("korvex.PID.XXXXXX") that
// appear below either of two parents while it watches: those made before the watch
// of their work directory began are found in it when it begins.
class ScanDirCounter {
 public:
  ScanDirCounter(const std::string& memory_parent, const std::string& disk_parent) : fd_(inotify_init1(IN_CLOEXEC)) {
    Watch(memory_parent, true, &parents_);
    Watch(disk_parent, false, &parents_);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScanDirCounter() {
    Stop();
    close(fd_);
  }
  ScanDirCounter(const ScanDirCounter&) = delete;
  ScanDirCounter& operator=(const ScanDirCounter&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    in_memory = static_cast<int>(names_[true].size());
    on_disk = static_cast<int>(names_[false].size());
  }
  int in_memory = 0;
  int on_disk = 0;

 private:
  struct Place {
    std::string path;
    bool memory;
  };
  void Watch(const std::string& path, bool memory, std::map<int, Place>* watches) {
    const int watch = inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_ONLYDIR);
    if (watch < 0) return;
    (*watches)[watch] = Place{path, memory};
    if (watches == &work_dirs_)
      for (const std::string& name : kxtest::DirectoryEntries(path)) Count(name, memory);
  }
  void Count(const std::string& name, bool memory) {
    if (name.find("scantemp") != std::string::npos) names_[memory].insert(name);
  }
  void Run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_ISDIR) == 0 || event->len == 0) continue;
        const std::string name = event->name;
        if (const auto parent = parents_.find(event->wd); parent != parents_.end()) {
          if (name.rfind("korvex.", 0) == 0) Watch(parent->second.path + "/" + name, parent->second.memory, &work_dirs_);
        } else if (const auto work = work_dirs_.find(event->wd); work != work_dirs_.end()) {
          Count(name, work->second.memory);
        }
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::map<int, Place> parents_;
  std::map<int, Place> work_dirs_;
  std::set<std::string> names_[2];  // on a disk, in memory
  std::thread thread_;
};

// The engine has a directory for the objects it scans, one for each scanning thread,
// made again after each object that put something in it; on a disk each removal can
// wait for the disk. In a session with a private runtime directory in memory those
// are there, but for an object whose extraction is large, whose directory is under
// TempPath; without one (or with one that is not private, or not in memory) all are
// under TempPath. Either way the rows are the same.
TEST_F(Scanner, EachObjectsDirectoryIsInMemoryUnlessItsExtractionIsLarge) {
  MakeStandardTree();
  constexpr int kSmall = 40;
  for (int i = 0; i < kSmall; ++i) Put("small/f" + std::to_string(i) + " - Ok.txt", "a small file " + std::to_string(i) + "\n");
  // 20 MiB of zeros ahead of EICAR: over what a scan may take out into memory.
  MakeZip("large.zip", {{"zeros.bin", "", 20ull << 20}, {"eicar.com", Eicar(), 0}});
  const std::string temp = dir_ + "/temp";
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  settings_.SetValueS("TempPath", temp);
  const std::string on_disk = dir_ + "/runtime-on-disk";
  ASSERT_EQ(mkdir(on_disk.c_str(), 0700), 0);
  ASSERT_EQ(chmod(kRuntimeDir, 0700), 0);
  const std::string memory_parent = std::string(kRuntimeDir) + "/korvex";
  ASSERT_EQ(mkdir(memory_parent.c_str(), 0700), 0);

  struct Case {
    const char* what;
    const char* runtime;  // nullptr: none
    mode_t mode;
    bool in_memory;
  };
  const Case cases[] = {
      {"private, in memory", kRuntimeDir, 0700, true},
      {"none", nullptr, 0700, false},
      {"open to the group", kRuntimeDir, 0750, false},
      {"on a disk", on_disk.c_str(), 0700, false},
  };
  std::optional<Result> first;
  for (const int idle : {0, 15}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", ResidentEngineIdle " + std::to_string(idle));
      SetInt("ResidentEngineIdle", idle);
      if (c.runtime != nullptr) {
        setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        ASSERT_EQ(chmod(c.runtime, c.mode), 0);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
      ScanDirCounter counter(memory_parent, temp);
      const Result result = Scan({tree_});
      counter.Stop();
      ASSERT_EQ(chmod(kRuntimeDir, 0700), 0);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(result.err, "");
      if (!first) {
        first = result;
        EXPECT_NE(std::find(result.lines.begin(), result.lines.end(),
                            ">" + Path("large.zip/eicar.com") + " infected with Eicar-Test-Signature"),
                  result.lines.end())
            << result.out;
      } else {
        EXPECT_EQ(result.lines, first->lines);
      }
      if (c.in_memory) {
        // All but the large archive, whose scan was begun in memory and made anew on
        // the disk by one thread.
        EXPECT_GE(counter.in_memory, 1) << "on disk: " << counter.on_disk;
        EXPECT_EQ(counter.on_disk, 1) << "in memory: " << counter.in_memory;
      } else {
        EXPECT_EQ(counter.in_memory, 0);
        EXPECT_GE(counter.on_disk, 1);
      }
      // The work directories went with the run; the resident engine's socket stays.
      EXPECT_TRUE(kxtest::DirectoryEntries(temp).empty());
      for (const std::string& entry : kxtest::DirectoryEntries(memory_parent))
        EXPECT_EQ(entry.rfind("korvex.", 0), std::string::npos) << entry;
    }
  }
}

// A cure with Delete removes the files it reports removed, and no other; the same
// with and without confinement.
TEST_F(Scanner, AConfinedCureDeletesExactlyTheReportedFiles) {
  std::vector<std::string> lines[2];
  for (const bool confine : {true, false}) {
    SCOPED_TRACE(confine ? "confined" : "unconfined");
    Shell("rm -rf '" + tree_ + "/c'");
    PutConfinementTree([this](const std::string& name, const std::string& text) { Put(name, text); }, Eicar());
    ASSERT_TRUE(Shell("cd '" + tree_ + "/c/sub' && zip -q ../in.zip eicar.com 'keep, too.txt'"));
    const std::set<std::string> before = kxtest::DirectoryEntries(Path("c"));
    settings_.SetValueS("IncurableFiles", "Delete");
    SetBool("ConfineScanner", confine);
    // The front-end writes the cure's targets escaped, as the scanner reported them.
    std::vector<std::string> targets;
    for (const char* name : {"plain.com", "new\nline.com", "a - Ok", "non-utf8-\xff\xfe.com", "keep.txt", "in.zip", "sub"})
      targets.push_back(EncodeOutputText(Path(std::string("c/") + name)));
    const Result result = Scan(targets, true);
    lines[confine] = result.lines;
    std::set<std::string> reported;
    for (const std::string& line : result.lines) {
      const ScannerLine parsed = ClassifyScannerLine(line);
      if (parsed.status != "deleted!") continue;
      std::string_view written = parsed.object;
      TrimTrailingSpace(written);
      reported.insert(DecodeOutputText(written));
    }
    const std::set<std::string> expected = {Path("c/plain.com"), Path("c/new\nline.com"), Path("c/a - Ok"),
                                            Path("c/non-utf8-\xff\xfe.com"), Path("c/sub/eicar.com")};
    EXPECT_EQ(reported, expected) << result.out << result.err;
    std::set<std::string> removed;
    for (const std::string& name : before)
      if (access(Path("c/" + name).c_str(), F_OK) != 0) removed.insert(Path("c/" + name));
    if (access(Path("c/sub/eicar.com").c_str(), F_OK) != 0) removed.insert(Path("c/sub/eicar.com"));
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(kxtest::ReadFile(Path("c/sub/keep, too.txt")), "and this one\n");
    EXPECT_TRUE(Shell("unzip -l '" + Path("c/in.zip") + "' | grep -q eicar.com"));
  }
  EXPECT_EQ(lines[true], lines[false]);
}

// With the quarantine on, what a cure removes (an incurable file, IncurableFiles =
// Delete) or a check's Delete action removes goes into the user's quarantine,
// restorable byte for byte and told by its own phrase; with it off the file is
// deleted as ever. Whichever process removes it: the supervisor of a confined run,
// the run itself when not confined, or a job of the resident engine.
TEST_F(Scanner, ACureMovesWhatItRemovesIntoTheQuarantineWhenAsked) {
  struct Case {
    bool cure;
    bool confine;
    int idle;
    bool quarantine;
  };
  const Case cases[] = {{true, true, 0, true},    {true, false, 0, true},  {true, true, 15, true},
                        {true, false, 15, true},  {false, true, 0, true},  {false, false, 15, true},
                        {true, true, 0, false},   {true, false, 15, false}, {false, true, 0, false}};
  const std::string name = "q dir, \"x\"/eicar - Ok, infected with.com";
  const std::string store_dir = dir_ + "/home/.korvex/quarantine";
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cure ? "cure, " : "check, ") + (c.confine ? "confined" : "unconfined") +
                 ", ResidentEngineIdle " +
                 std::to_string(c.idle) + (c.quarantine ? ", Quarantine" : ", no quarantine"));
    Shell("rm -rf '" + dir_ + "/home'");
    Put(name, Eicar());
    Put("q dir, \"x\"/clean.txt", "clean\n");
    settings_.SetValueS("InfectedFiles", "Delete");
    settings_.SetValueS("IncurableFiles", "Delete");
    SetBool("ConfineScanner", c.confine);
    SetInt("ResidentEngineIdle", c.idle);
    SetBool("Quarantine", c.quarantine);
    settings_.SetValueS("QuarantinePath", store_dir);
    SetInt("QuarantineRun", ++run);
    const Result result = Scan({Path(name)}, c.cure);
    const std::string object = EncodeOutputText(Path(name));
    std::vector<std::string> expected = {object + " infected with Eicar-Test-Signature"};
    if (c.cure) expected.push_back(object + " - incurable");
    expected.push_back(object + (c.quarantine ? " - moved to quarantine!" : " - deleted!"));
    EXPECT_EQ(result.lines, expected) << result.out << result.err;
    // The window reads it as a deletion: the row's file is gone from its place.
    const ScannerLine parsed = ClassifyScannerLine(result.lines.back());
    EXPECT_TRUE(NeedsStatusUpdate(parsed.type));
    EXPECT_TRUE(parsed.type.Has(DELETED));
    EXPECT_NE(access(Path(name).c_str(), F_OK), 0);
    EXPECT_EQ(kxtest::ReadFile(Path("q dir, \"x\"/clean.txt")), "clean\n");
    if (!c.quarantine) {
      // Nothing is made for a quarantine that is not used.
      EXPECT_NE(access(store_dir.c_str(), F_OK), 0);
      continue;
    }
    std::string message;
    std::unique_ptr<kx::quarantine::Store> store = kx::quarantine::Store::Open(store_dir, &message);
    ASSERT_TRUE(store) << message;
    const std::vector<kx::quarantine::Item> items = store->Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].original_path, Path(name));
    EXPECT_EQ(items[0].threat, "Eicar-Test-Signature");
    EXPECT_EQ(items[0].run_id, run);
    int error = 0;
    ASSERT_EQ(store->Restore(items[0].id, "", &error), kx::quarantine::RestoreResult::Restored) << error;
    EXPECT_EQ(kxtest::ReadFile(Path(name)), Eicar());
  }
}

// A quarantine that cannot take the file (its folder open to others) loses nothing:
// the file stays, the line is the write error of a failed removal, the log says why.
TEST_F(Scanner, AQuarantineThatCannotBeUsedLeavesTheFile) {
  const std::string store_dir = dir_ + "/open-to-all";
  ASSERT_EQ(mkdir(store_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(store_dir.c_str(), 0777), 0);
  for (const bool confine : {true, false}) {
    SCOPED_TRACE(confine ? "confined" : "unconfined");
    std::remove((dir_ + "/scanner.log").c_str());
    Put("kept.com", Eicar());
    settings_.SetValueS("IncurableFiles", "Delete");
    SetBool("ConfineScanner", confine);
    SetBool("Quarantine", true);
    settings_.SetValueS("QuarantinePath", store_dir);
    const Result result = Scan({Path("kept.com")}, true);
    EXPECT_EQ(result.lines, (std::vector<std::string>{Path("kept.com") + " infected with Eicar-Test-Signature",
                                                      Path("kept.com") + " - incurable",
                                                      Path("kept.com") + " - write error!"}))
        << result.out << result.err;
    EXPECT_EQ(kxtest::ReadFile(Path("kept.com")), Eicar());
    const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
    EXPECT_NE(log.find("Cannot move " + Path("kept.com") + " to the quarantine: " + store_dir +
                       " is not used: it is open to group or others"),
              std::string::npos)
        << log;
    EXPECT_TRUE(kxtest::DirectoryEntries(store_dir).empty());
  }
}

// A kernel without Landlock, as its system call answers there: the check runs, with
// the system calls confined, and says that the file system is not. So does a job of
// the resident engine, which the scanner starts there (idle time 15).
TEST_F(Scanner, WithoutLandlockTheCheckRunsAndSaysItIsUnconfined) {
  PutConfinementTree([this](const std::string& name, const std::string& text) { Put(name, text); }, Eicar());
  for (const int idle : {0, 15}) {
    SCOPED_TRACE("ResidentEngineIdle " + std::to_string(idle));
    SetInt("ResidentEngineIdle", 0);
    before_exec_ = nullptr;
    const Result confined = Scan({Path("c")});
    SetInt("ResidentEngineIdle", idle);
    before_exec_ = [] {
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      if (filter == nullptr ||
          seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) != 0 ||
          seccomp_load(filter) != 0)
        _exit(120);
    };
    std::remove((dir_ + "/scanner.log").c_str());
    const Result result = Scan({Path("c")});
    ExpectPartlyUnconfined(result, confined);
  }
}

void Scanner::ExpectPartlyUnconfined(const Result& result, const Result& confined) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.lines, confined.lines);
  const std::string said =
      "the engine runs partly unconfined: the file system is not confined: this kernel offers no Landlock.";
  EXPECT_NE(result.err.find("korvex: " + said + "\n"), std::string::npos) << result.err;
  EXPECT_EQ(confined.err.find("unconfined"), std::string::npos) << confined.err;
  const std::string log = kxtest::ReadFile(dir_ + "/scanner.log");
  EXPECT_NE(log.find("\nThe engine runs partly unconfined: the file system is not confined: this kernel offers no "
                     "Landlock.\n"),
            std::string::npos)
      << log;
}

// ---------------------------------------------------------------------------
// The resident engine: the runs above go through it (the installed settings keep it
// for 15 minutes); these are about the engine itself.

class ResidentEngine : public Scanner {
 protected:
  void SetUp() override {
    Scanner::SetUp();
    // The engine's directory is then the home's, the sandbox's own.
    unsetenv("XDG_RUNTIME_DIR");
    engine_dir_ = std::string(std::getenv("HOME")) + "/.korvex/engine";
  }

  // The user's engines in this sandbox ("korvex --engine DIR").
  static std::vector<pid_t> Engines() {
    std::vector<pid_t> found;
    const std::string sandbox = Link("/proc/self/ns/mnt");
    for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
      if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
      if (Link("/proc/" + entry + "/ns/mnt") != sandbox) continue;
      const std::string command_line = kxtest::ReadFile("/proc/" + entry + "/cmdline");
      const pid_t pid = static_cast<pid_t>(std::stol(entry));
      if (command_line.rfind(std::string("korvex\0--engine\0", 16), 0) == 0 && ParentOf(pid) != 0 &&
          !kxtest::ProcessGone(pid) && ParentOf(pid) != EngineParentOfJobs(pid))
        found.push_back(pid);
    }
    return found;
  }
  // The one engine there is; 0 when there is none or more than one.
  static pid_t TheEngine() {
    const std::vector<pid_t> engines = Engines();
    return engines.size() == 1 ? engines[0] : 0;
  }
  static pid_t ParentOf(pid_t pid) {
    const std::string stat = kxtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
  }
  // A job is a child of an engine and has the engine's command line: the engine's
  // parent is not an engine.
  static pid_t EngineParentOfJobs(pid_t pid) {
    const pid_t parent = ParentOf(pid);
    const std::string command_line = kxtest::ReadFile("/proc/" + std::to_string(parent) + "/cmdline");
    return command_line.rfind(std::string("korvex\0--engine\0", 16), 0) == 0 ? parent : -1;
  }
  static std::vector<pid_t> JobsOf(pid_t engine) {
    std::vector<pid_t> jobs;
    for (const std::string& entry : kxtest::DirectoryEntries("/proc")) {
      if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(entry));
      if (ParentOf(pid) == engine && !kxtest::ProcessGone(pid)) jobs.push_back(pid);
    }
    return jobs;
  }
  std::string Log() const { return kxtest::ReadFile(dir_ + "/scanner.log"); }
  void WaitForOutput(const std::string& text) {
    for (int i = 0; i < 20000 && kxtest::ReadFile(dir_ + "/out").find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(1ms);
  }
  void ManyFiles(int count) {
    for (int i = 0; i < count; ++i) Put("many/f" + std::to_string(i) + ".txt", "x" + std::to_string(i) + "\n");
  }

  std::string engine_dir_;
};

TEST_F(ResidentEngine, TwoChecksInARowShareOneEngine) {
  Put("a dir, with \"quotes\"/eicar.com", Eicar());
  Put("clean - Ok.txt", "nothing\n");
  ASSERT_TRUE(Shell("cd '" + tree_ + "/a dir, with \"quotes\"' && zip -q ../inner.zip eicar.com && cd .. && "
                    "zip -q outer.zip inner.zip"));
  const Result first = Scan({tree_});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0) << "no engine after the first check";
  const Result second = Scan({tree_});
  EXPECT_EQ(TheEngine(), engine) << "the second check started another engine";
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);
  EXPECT_NE(first.out.find(">>" + Path("outer.zip/inner.zip/eicar.com") + " infected with Eicar-Test-Signature"),
            std::string::npos)
      << first.out;
  // A run of its own (no engine kept) gives the same.
  SetInt("ResidentEngineIdle", 0);
  const Result alone = Scan({tree_});
  EXPECT_EQ(alone.out, first.out);
  EXPECT_EQ(alone.err, first.err);
  EXPECT_NE(first.out.find("\nScanned file: "), std::string::npos) << first.out;
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(TheEngine(), engine);
  // Each run's log is a whole one: three starts, three ends, one note of none of them.
  const std::string log = Log();
  // And the same but for its times, whoever wrote it (the confined job's scanner or the
  // parent of a run of its own).
  std::vector<std::string> runs(1);
  for (const std::string& line : kxtest::SplitLines(log)) {
    if (line.rfind("Scan started at", 0) == 0) runs.emplace_back();
    if (line.rfind("Scan started at", 0) != 0 && line.rfind("Scan ended at", 0) != 0) runs.back() += line + "\n";
  }
  ASSERT_EQ(runs.size(), 4u) << log;
  EXPECT_EQ(runs[3], runs[1]) << log;
  EXPECT_NE(runs[1].find("The engine runs confined\n"), std::string::npos) << log;
  std::size_t starts = 0;
  for (std::size_t at = log.find("Scan started at"); at != std::string::npos; at = log.find("Scan started at", at + 1))
    ++starts;
  EXPECT_EQ(starts, 3u) << log;
  EXPECT_EQ(log.find("Resident engine not used"), std::string::npos) << log;
  // The engine's directory is private.
  struct stat info {};
  ASSERT_EQ(lstat(engine_dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat((engine_dir_ + "/socket").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

// A base added to the masks' files, or replaced in a base directory (as the system's
// updater replaces daily.cvd by daily.cld), is in the engine of the next check.
TEST_F(ResidentEngine, ANewOrReplacedBaseIsUsedByTheNextCheck) {
  const std::string marker = "KORVEX-RESIDENT-MARKER-1234567890";
  std::string hex;
  for (unsigned char c : marker) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  Put("marked.bin", "some bytes, then " + marker + " and more\n");
  Put("eicar.com", Eicar());
  const std::string bases = dir_ + "/bases";
  ASSERT_EQ(mkdir(bases.c_str(), 0755), 0);
  kxtest::WriteFile(bases + "/eicar.ndb", kxtest::ReadFile(std::string(kx::BasesDir) + "/eicar.ndb.vdb"));
  struct Case {
    const char* what;
    StringList masks;
    std::string old_file, new_file;  // a base file removed and one put in its place
  };
  const Case cases[] = {
      {"a file matched by a mask", {bases + "/*.ndb", bases + "/*.hdb"}, "", bases + "/marker.ndb"},
      {"a base directory whose base is replaced", {bases}, bases + "/marker.ndb", bases + "/marker.ldb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetList("VirusBase", c.masks);
    const Result before = Scan({Path("eicar.com"), Path("marked.bin")});
    const pid_t engine = TheEngine();
    ASSERT_NE(engine, 0);
    if (!c.old_file.empty()) {
      ASSERT_EQ(std::remove(c.old_file.c_str()), 0);
    }
    // The new base: a body signature, or the same as a logical signature.
    const bool logical = c.new_file.size() > 4 && c.new_file.compare(c.new_file.size() - 4, 4, ".ldb") == 0;
    kxtest::WriteFile(c.new_file, logical ? "Test.Marker.Logical;Engine:51-255,Target:0;0;" + hex + "\n"
                                          : "Test.Marker:0:*:" + hex + "\n");
    const Result after = Scan({Path("eicar.com"), Path("marked.bin")});
    EXPECT_EQ(TheEngine(), engine) << "the engine reloads in its own process";
    ASSERT_EQ(after.head.size(), 3u) << after.err;
    EXPECT_EQ(after.head[2], "Total virus records: 2");
    const std::string expected_name = logical ? "Test.Marker.Logical" : "Test.Marker";
    EXPECT_NE(after.out.find(Path("marked.bin") + " infected with " + expected_name + "\n"), std::string::npos)
        << after.out << after.err;
    EXPECT_EQ(after.status, 1);
    if (c.old_file.empty()) {
      EXPECT_EQ(before.head[2], "Total virus records: 1");
      EXPECT_NE(before.out.find(Path("marked.bin") + " - Ok\n"), std::string::npos) << before.out;
    }
  }
  // A base taken out of the masks is out of the engine: no signature at all is an
  // error, never a clean result.
  SetList("VirusBase", {bases + "/none-such-*.ndb"});
  const Result none = Scan({Path("eicar.com")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no virus signatures"), std::string::npos) << none.err;
  EXPECT_TRUE(none.lines.empty()) << none.out;
}

TEST_F(ResidentEngine, StopDuringAResidentCheck) {
  ManyFiles(3000);
  Put("many/z-eicar.com", Eicar());
  Scan({Path("many/f1.txt")});  // the engine is loaded
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  kxtest::Child child = Start({Path("many")});
  WaitForOutput(" - Ok\n");
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  const auto sent = std::chrono::steady_clock::now();
  const Result result = Collect(child);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_LT(took.count(), 2000);
  EXPECT_EQ(result.status, kx::engine::kExitInterrupted) << result.err;
  EXPECT_LT(result.lines.size(), 3001u);
  const std::string log = Log();
  EXPECT_NE(log.find("(stopped)"), std::string::npos) << log;
  EXPECT_NE(log.find("Scan ended at"), std::string::npos) << log;
  // The job is gone; the engine stays for the next run.
  EXPECT_TRUE(JobsOf(engine).empty());
  EXPECT_EQ(TheEngine(), engine);
  EXPECT_EQ(Scan({Path("many/z-eicar.com")}).status, 1);
}

// A stop while the engine loads the bases: the run ends, its log says it stopped
// before scanning, and the engine, done loading, serves the next run.
TEST_F(ResidentEngine, StopWhileTheEngineLoads) {
  WriteLargeHashBase(std::string(kx::BasesDir) + "/large.hdb.vdb", 1500000);
  Put("clean.txt", "nothing to see here\n");
  kxtest::Child child = Start({Path("clean.txt")});
  // Started, and loading.
  for (int i = 0; i < 5000 && Engines().empty(); ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  const auto sent = std::chrono::steady_clock::now();
  const Result result = Collect(child);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_LT(took.count(), 2000);
  EXPECT_EQ(result.status, kx::engine::kExitInterrupted) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string log = Log();
  EXPECT_NE(log.find("Stopped before scanning (stopped)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Scan ended at "), std::string::npos) << log;
  const Result next = Scan({Path("clean.txt")});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.lines, std::vector<std::string>{Path("clean.txt") + " - Ok"});
}

// The engine killed in the middle of a check: that check fails, saying why, and the
// next one starts a new engine over the socket the killed one left.
TEST_F(ResidentEngine, AnEngineKilledMidCheckFailsThatCheckAndTheNextStartsAfresh) {
  ManyFiles(3000);
  Put("eicar.com", Eicar());
  Scan({Path("eicar.com")});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  kxtest::Child child = Start({Path("many")});
  WaitForOutput(" - Ok\n");
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  const Result failed = Collect(child);
  EXPECT_EQ(failed.status, 2) << failed.out;
  EXPECT_NE(failed.err.find("korvex: the check failed: "), std::string::npos) << failed.err;
  const std::string log = Log();
  EXPECT_NE(log.find("Scan failed: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Objects: 3000"), std::string::npos) << log;
  struct stat info {};
  EXPECT_EQ(lstat((engine_dir_ + "/socket").c_str(), &info), 0) << "the killed engine's socket is left";
  const Result next = Scan({Path("eicar.com")});
  EXPECT_EQ(next.status, 1) << next.err;
  EXPECT_EQ(next.lines, std::vector<std::string>{Path("eicar.com") + " infected with Eicar-Test-Signature"});
  const pid_t fresh = TheEngine();
  EXPECT_NE(fresh, 0);
  EXPECT_NE(fresh, engine);
}

// A job is confined as a run of its own is; a parser fault that kills it fails the
// check, and the scanner, which writes the log, says so after the job's own lines and
// removes the run's work directory.
TEST_F(ResidentEngine, AJobIsConfinedAndItsDeathFailsTheCheck) {
  ManyFiles(3000);
  settings_.SetValueS("TempPath", dir_ + "/temp");
  Put("eicar.com", Eicar());
  Scan({Path("eicar.com")});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  kxtest::Child child = Start({Path("many")});
  WaitForOutput(" - Ok\n");
  const std::vector<pid_t> jobs = JobsOf(engine);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string status = kxtest::ReadFile("/proc/" + std::to_string(jobs[0]) + "/status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
  EXPECT_EQ(kxtest::ReadFile("/proc/" + std::to_string(engine) + "/status").find("Seccomp:\t2"), std::string::npos)
      << "the engine itself serves unconfined";
  // SIGKILL rather than a fault's own signal: AddressSanitizer would catch that one.
  ASSERT_EQ(kill(jobs[0], SIGKILL), 0);
  const Result failed = Collect(child);
  EXPECT_EQ(failed.status, 2) << failed.out;
  EXPECT_NE(failed.err.find("korvex: the check failed: the engine's process for it was killed by signal 9"),
            std::string::npos)
      << failed.err;
  const std::string log = Log();
  const std::size_t started = log.rfind("(check)\nThe engine runs confined\n");
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_NE(log.find("Scan failed: the engine's process for it was killed by signal 9", started), std::string::npos)
      << log;
  EXPECT_TRUE(kxtest::DirectoryEntries(dir_ + "/temp").empty());
}

// The scanner killed in the middle of a check (as the front-end's kill timer does):
// its job ends with it, and nothing is left writing into the front-end's pipe.
TEST_F(ResidentEngine, AScannerKilledMidCheckTakesItsJobWithIt) {
  ManyFiles(3000);
  Scan({Path("many/f1.txt")});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  kxtest::Child child = Start({Path("many")});
  WaitForOutput(" - Ok\n");
  const std::vector<pid_t> jobs = JobsOf(engine);
  ASSERT_EQ(jobs.size(), 1u);
  child.Kill();
  EXPECT_TRUE(kxtest::WaitUntilGone(jobs[0], 1000ms)) << "the job outlived its scanner";
  EXPECT_EQ(TheEngine(), engine);
  EXPECT_EQ(Scan({Path("many/f2.txt")}).lines, std::vector<std::string>{Path("many/f2.txt") + " - Ok"});
}

// A check in one window and a cure in another: two jobs of one engine, each with the
// outcome it has alone.
TEST_F(ResidentEngine, ACheckAndACureAtOnce) {
  ManyFiles(1500);
  Put("many/eicar.com", Eicar());
  Put("together/eicar.com", Eicar());
  Put("alone/eicar.com", Eicar());
  Scan({Path("many/f1.txt")});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  // The cure's own settings and targets, beside the check's.
  auto cure = [&](const std::string& name) {
    kxtest::WriteFile(dir_ + "/cure-targets-" + name, Path(name + "/eicar.com") + "\n");
    settings_.SetValueS("InfectedFiles", "Delete");
    EXPECT_TRUE(settings_.CreateIniFile(dir_ + "/cure-" + name + ".ini", ConfHolder::AllParts));
    settings_.SetValueS("InfectedFiles", "Report");
    return kxtest::Spawn({kx::ScannerProgram, "-cu", "-@+" + dir_ + "/cure-targets-" + name,
                          "-ini=" + dir_ + "/cure-" + name + ".ini"},
                         dir_ + "/cure-out-" + name, dir_ + "/cure-err-" + name);
  };
  kxtest::Child check = Start({Path("many")});
  kxtest::Child together = cure("together");
  int together_status = -1;
  ASSERT_TRUE(together.Wait(60s, &together_status));
  const Result checked = Collect(check);
  EXPECT_EQ(TheEngine(), engine);
  kxtest::Child alone = cure("alone");
  int alone_status = -1;
  ASSERT_TRUE(alone.Wait(60s, &alone_status));

  EXPECT_EQ(checked.status, 1) << checked.err;
  EXPECT_EQ(checked.lines.size(), 1501u);
  EXPECT_NE(checked.out.find(Path("many/eicar.com") + " infected with Eicar-Test-Signature"), std::string::npos);
  EXPECT_EQ(together_status, alone_status);
  // The two cures scan two files, each with an identity of its own.
  auto without_identities = [](const std::string& out) {
    std::string kept;
    for (const std::string& line : kxtest::SplitLines(out))
      if (line.rfind("Scanned file: ", 0) != 0) kept += line + "\n";
    return kept;
  };
  std::string together_out = without_identities(kxtest::ReadFile(dir_ + "/cure-out-together"));
  for (std::size_t at; (at = together_out.find("/together/")) != std::string::npos;)
    together_out.replace(at, 10, "/alone/");
  EXPECT_EQ(together_out, without_identities(kxtest::ReadFile(dir_ + "/cure-out-alone")));
  EXPECT_NE(together_out.find(Path("alone/eicar.com")), std::string::npos) << together_out;
  EXPECT_EQ(access(Path("together/eicar.com").c_str(), F_OK), access(Path("alone/eicar.com").c_str(), F_OK));
  EXPECT_EQ(access(Path("many/eicar.com").c_str(), F_OK), 0) << "the check took the cure's settings";
}

// Another user neither reaches this user's engine nor is served by it; its own
// checks get an engine of its own, running as that user.
TEST_F(ResidentEngine, AnotherUserCannotReachOrUseTheEngine) {
  Put("eicar.com", Eicar());
  Scan({Path("eicar.com")});
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  ASSERT_TRUE(Shell("useradd -M -u 4321 -d /win/scan/other kxother"));
  const std::string home = dir_ + "/other";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  settings_.SetValueS("LogFileName", home + "/scanner.log");
  ASSERT_TRUE(settings_.CreateIniFile(home + "/settings.ini", ConfHolder::AllParts));
  kxtest::WriteFile(home + "/targets", Path("eicar.com") + "\n\n");
  ASSERT_TRUE(Shell("chown -R 4321:4321 '" + home + "'"));
  const std::string socket_path = engine_dir_ + "/socket";
  const std::string seen = kxtest::RunAsUser(4321, 4321, [&] {
    std::string text;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    text += connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? "reached"
                                                                                           : std::strerror(errno);
    close(fd);
    setenv("HOME", home.c_str(), 1);
    kxtest::Child run = kxtest::Spawn({kx::ScannerProgram, "-fl", "-@+" + home + "/targets",
                                       "-ini=" + home + "/settings.ini"},
                                      home + "/out", home + "/err");
    int status = -1;
    if (!run.Wait(60s, &status)) return text + " | the check did not end";
    return text + " | " + std::to_string(WEXITSTATUS(status)) + " | " + kxtest::ReadFile(home + "/out");
  });
  // Exactly root's own check of the same file.
  const std::string own = Scan({Path("eicar.com")}).out;
  EXPECT_NE(own.find(Path("eicar.com") + " infected with Eicar-Test-Signature\n"), std::string::npos) << own;
  EXPECT_EQ(seen, "Permission denied | 1 | " + own) << kxtest::ReadFile(home + "/err");
  // The other user's engine is its own process, with its identity.
  const std::vector<pid_t> engines = Engines();
  ASSERT_EQ(engines.size(), 2u);
  const pid_t other = engines[0] == engine ? engines[1] : engines[0];
  const std::string status = kxtest::ReadFile("/proc/" + std::to_string(other) + "/status");
  EXPECT_NE(status.find("\nUid:\t4321\t4321\t4321\t4321\n"), std::string::npos) << status;
  // And it serves none but that user: this one (root, who can reach its socket) is
  // turned away before anything is run.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (home + "/.korvex/engine/socket").c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const std::string request = std::string("korvex-run-1\0x\0-fl\0", 19) + home + "/targets" + '\0' + home +
                              "/settings.ini" + '\0' + "15";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  pollfd wait{fd, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 5000), 1);
  char answer[16];
  // Closed unanswered (an end, or a reset since the request was never read).
  const ssize_t got = recv(fd, answer, sizeof answer, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "the other user's engine answered: " << got;
  close(fd);
}

TEST_F(ResidentEngine, EndsWhenIdle) {
  SetInt("ResidentEngineIdle", 1);
  Put("clean.txt", "nothing\n");
  EXPECT_EQ(Scan({Path("clean.txt")}).status, 0);
  const pid_t engine = TheEngine();
  ASSERT_NE(engine, 0);
  EXPECT_FALSE(kxtest::WaitUntilGone(engine, 50s)) << "gone before its idle time";
  EXPECT_TRUE(kxtest::WaitUntilGone(engine, 20s)) << "still there after its idle time";
  struct stat info {};
  EXPECT_NE(lstat((engine_dir_ + "/socket").c_str(), &info), 0) << "the socket was left";
}

// Where no engine can be had, the run loads the bases itself and its log says why.
TEST_F(ResidentEngine, WithoutAnEngineTheRunLoadsItsOwnBasesAndSaysSo) {
  Put("eicar.com", Eicar());
  ASSERT_TRUE(Shell("mkdir -p \"$HOME/.korvex\" && touch \"$HOME/.korvex/engine\""));
  const Result result = Scan({Path("eicar.com")});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.lines, std::vector<std::string>{Path("eicar.com") + " infected with Eicar-Test-Signature"});
  EXPECT_TRUE(Engines().empty());
  const std::string log = Log();
  EXPECT_NE(log.find("Resident engine not used: " + engine_dir_ + " is not a directory of this user\n"),
            std::string::npos)
      << log;
}

// A parser fault that ends the scanning process ends the check as a failed one, with
// a line saying why, and leaves no work directory behind.
TEST_F(Scanner, AScanningProcessThatDiesEndsAFailedCheck) {
  // A run of its own: its scanning process is the scanner's child.
  SetInt("ResidentEngineIdle", 0);
  for (int i = 0; i < 3000; ++i) Put("many/f" + std::to_string(i) + ".txt", "text " + std::to_string(i) + "\n");
  settings_.SetValueS("TempPath", dir_ + "/temp");
  kxtest::Child child = Start({Path("many")});
  for (int i = 0; i < 2000 && kxtest::ReadFile(dir_ + "/out").find(" - Ok") == std::string::npos; ++i)
    std::this_thread::sleep_for(5ms);
  const std::string children =
      kxtest::ReadFile("/proc/" + std::to_string(child.pid) + "/task/" + std::to_string(child.pid) + "/children");
  ASSERT_FALSE(children.empty()) << "the scanner has no scanning process";
  const pid_t scanning = static_cast<pid_t>(std::stol(children));
  const std::string status = kxtest::ReadFile("/proc/" + std::to_string(scanning) + "/status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
  // SIGKILL, as the kernel ends a process that runs out of memory: a build with
  // AddressSanitizer would catch a SIGSEGV and exit instead.
  kill(scanning, SIGKILL);
  const Result result = Collect(child);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("korvex: the scanning process ended by signal 9"), std::string::npos) << result.err;
  EXPECT_NE(kxtest::ReadFile(dir_ + "/scanner.log").find("The scanning process ended by signal 9"),
            std::string::npos);
  EXPECT_TRUE(kxtest::DirectoryEntries(dir_ + "/temp").empty());
}

}  // namespace
