// The per-user tree is the user's alone: made private (folders 0700, files 0600),
// also when an earlier version left it open to the group, and whatever someone else
// may have written in it (a settings file, a signature base, a folder) is refused
// with a message that names it. Tried as an ordinary user, since root passes every
// permission, and as root run with another user's HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Bases.h"
#include "ConfHolder.h"
#include "KxFileStruct.h"
#include "TestSupport.h"

namespace {

// A member of nobody's group, without a password entry.
constexpr uid_t kGroupMember = 4243;

std::string ModeText(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
  return text;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A home of nobody's with a tree in it, made by root; every entry nobody's.
std::string NobodysHome() {
  const std::string home = kxtest::MakeTempDir("home");
  EXPECT_EQ(chmod(home.c_str(), 0755), 0);
  EXPECT_EQ(chown(home.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
  return home;
}

void OwnAll(const std::string& path, uid_t owner) {
  ASSERT_TRUE(Shell("chown -R " + std::to_string(owner) + ":65534 '" + path + "'"));
}

const char* const kFolders[] = {"", "/temp", "/local-bases", "/logs", "/update", "/local-lib"};

// What a settings file planted by someone else would have the check do.
const std::string kHostileSettings = "[Version]\nVERSION = 2.1\n[Scanner]\nInfectedFiles = Delete\n";

}  // namespace

// A tree an earlier version made under umask 002 (folders 0775, files 0664), and a
// new tree made under that umask: after a start-up both are private.
TEST(UserTreeTrust, TheTreeIsMadePrivateAlsoWhenAnEarlierVersionLeftItOpen) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing tree" : "new tree");
    const std::string home = NobodysHome();
    const std::string tree = home + "/.korvex";
    if (existing) {
      for (const char* folder : kFolders) ASSERT_EQ(mkdir((tree + folder).c_str(), 0775), 0);
      kxtest::WriteFile(tree + "/korvex.ini", "[Version]\nVERSION = 2.1\n[GUI]\nGUI_FastMode = Yes\n");
      kxtest::WriteFile(tree + "/logs/scanner.log", "log\n");
      ASSERT_TRUE(Shell("chmod -R u=rwX,g=rwX,o=rX '" + tree + "'"));
      OwnAll(tree, kxtest::kNobody);
    }
    const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
      setenv("HOME", home.c_str(), 1);
      umask(002);
      ConfHolder& store = getMainConf();
      store = ConfHolder();
      kxtest::CaptureFd err(2);
      // As the start-up does: private first, then read.
      KxFileStruct::MakePrivate();
      store.SetAllVariablesFromIniFile(nullptr);
      KxFileStruct::MakeMyDirStruct();
      std::string modes = err.Stop() + (store.GetBool("GUI_FastMode") == existing ? "" : "settings not read ");
      for (const char* folder : kFolders) modes += ModeText(tree + folder) + " ";
      return modes + ModeText(tree + "/korvex.ini") + " " + (existing ? ModeText(tree + "/logs/scanner.log") : "-");
    });
    EXPECT_EQ(result, std::string("0700 0700 0700 0700 0700 0700 0600 ") + (existing ? "0600" : "-"));
  }
}

// What a member of the user's group wrote in the tree, or a part of the tree
// someone else may write to, is not used; each refusal names what it refuses.
TEST(UserTreeTrust, WhatSomebodyElseMayHaveWrittenIsRefusedByName) {
  struct Case {
    const char* what;
    const char* path;  // in the tree
    uid_t owner;
    mode_t mode;
    const char* reason;
  };
  const Case cases[] = {
      {"settings file of a group member", "/korvex.ini", kGroupMember, 0644, "belongs to another user"},
      {"settings file others may write", "/korvex.ini", kxtest::kNobody, 0666, "is writable by group or others"},
      {"tree of a group member", "", kGroupMember, 0755, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = NobodysHome();
    const std::string tree = home + "/.korvex";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    kxtest::WriteFile(tree + "/korvex.ini", kHostileSettings);
    OwnAll(tree, kxtest::kNobody);
    const std::string blamed = tree + c.path;
    ASSERT_EQ(chown(blamed.c_str(), c.owner, kxtest::kNoGroup), 0);
    ASSERT_EQ(chmod(blamed.c_str(), c.mode), 0);

    const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
      setenv("HOME", home.c_str(), 1);
      ConfHolder& store = getMainConf();
      store = ConfHolder();
      // The load itself, as Load in a dialog does it: no start-up before it.
      kxtest::CaptureFd err(2);
      kxtest::CaptureFd out(1);
      store.SetAllVariablesFromIniFile(nullptr);
      out.Stop();
      return err.Stop() + "InfectedFiles " + store.GetValueS("InfectedFiles");
    });
    EXPECT_EQ(result, blamed + " is not used: it " + c.reason + "\nInfectedFiles Report");
  }
}

// A base that a group member put into the user's local bases, or that others may
// write, is not loaded by the scanner; the user's own and the system's are.
TEST(UserTreeTrust, TheScannerRefusesABaseSomebodyElseMayHaveWritten) {
  const std::string home = NobodysHome();
  const std::string bases = home + "/.korvex/local-bases";
  kxtest::WriteFile(bases + "/own.ndb.vdb", "Own:0:*:6f776e\n");
  kxtest::WriteFile(bases + "/planted.ndb.vdb", "Planted:0:*:646f63756d656e74\n");
  kxtest::WriteFile(bases + "/open.ndb.vdb", "Open:0:*:6f70656e\n");
  kxtest::WriteFile("/var/korvex/bases/system.ndb.vdb", "System:0:*:73797374656d\n");
  ASSERT_EQ(symlink("/var/korvex/bases/system.ndb.vdb", (bases + "/system.ndb.vdb").c_str()), 0);
  ASSERT_TRUE(Shell("chmod -R go-w '" + home + "/.korvex' && chmod 700 '" + home + "/.korvex' '" + bases + "'"));
  OwnAll(home + "/.korvex", kxtest::kNobody);
  ASSERT_EQ(chown((bases + "/planted.ndb.vdb").c_str(), kGroupMember, kxtest::kNoGroup), 0);
  ASSERT_EQ(chmod((bases + "/open.ndb.vdb").c_str(), 0666), 0);

  const std::string result = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [&] {
    const kx::engine::BasePlan plan = kx::engine::PlanBases({bases + "/*.vdb"});
    std::string text;
    for (const auto& base : plan.bases) text += "loads " + base.path + "\n";
    for (const std::string& problem : plan.problems) text += problem + "\n";
    return text;
  });
  EXPECT_EQ(result, "loads " + bases + "/own.ndb.vdb\n" + "loads " + bases + "/system.ndb.vdb\n" + bases +
                        "/open.ndb.vdb is not used: it is writable by group or others\n" + bases +
                        "/planted.ndb.vdb is not used: it belongs to another user\n");
}

// Root run with a user's HOME (sudo -E): the user's tree is not root's, so the
// user's settings choose nothing for root, and nothing is made or linked in it.
TEST(UserTreeTrust, RootWithAnotherUsersHomeTakesNothingFromItsTree) {
  const std::string home = NobodysHome();
  const std::string tree = home + "/.korvex";
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  kxtest::WriteFile(tree + "/korvex.ini", kHostileSettings);
  OwnAll(tree, kxtest::kNobody);
  ASSERT_EQ(chmod((tree + "/korvex.ini").c_str(), 0600), 0);
  kxtest::WriteFile("/var/korvex/bases/system.ndb.vdb", "System:0:*:73797374656d\n");

  ASSERT_EQ(geteuid(), 0u);
  setenv("HOME", home.c_str(), 1);
  ConfHolder& store = getMainConf();
  store = ConfHolder();
  kxtest::CaptureFd err(2);
  kxtest::CaptureFd out(1);
  KxFileStruct::MakePrivate();
  store.SetAllVariablesFromIniFile(nullptr);
  KxFileStruct::MakeMyDirStruct();
  out.Stop();
  const std::string result = err.Stop() + "InfectedFiles " + store.GetValueS("InfectedFiles");
  const std::string refusal = tree + " is not used: it belongs to another user\n";
  EXPECT_EQ(result, refusal + refusal + "InfectedFiles Report");
  EXPECT_EQ(kxtest::DirectoryEntries(tree), std::set<std::string>{"korvex.ini"});
}
