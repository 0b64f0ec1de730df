// The state of the signatures as the main window shows it, read from the bases the
// settings name: the shipped test signature alone, the system's ClamAV databases,
// the user's own updates, and bases that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ConfHolder.h"
#include "RunSummary.h"
#include "SignatureState.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// Read once when the program starts, so every test writes its dates against the same moment it
// later passes as now.
const std::time_t kNow = std::time(nullptr);

// A signed database's header as ClamAV's builder writes it, padded to 512 bytes.
std::string SignedDatabase(long signatures, std::time_t built) {
  // The tests vary only the signature count and, last, the build time in seconds; everything after
  // the 512-byte header stands for the database body.
  std::string header = "ClamAV-VDB:13 Dec 2026 06-32 -0500:27120:" + std::to_string(signatures) +
                       ":90:0123456789abcdef:signature:builder:" + std::to_string(static_cast<long long>(built));
  header.resize(512, ' ');
  return header + "compressed signatures follow";
}

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this writes into " << kx::ClamAVDatabaseDir;
    // Each test starts with no system ClamAV databases.
    ASSERT_EQ(std::system((std::string("rm -rf ") + kx::ClamAVDatabaseDir).c_str()), 0);
    home_ = std::getenv("HOME");
    bases_ = home_ + "/.korvex/local-bases";
    update_ = home_ + "/.korvex/update";
    kxtest::WriteFile(std::string(kx::BasesDir) + "/eicar.ndb.vdb",
                      "# the test signature\nEicar-Test-Signature:0:0:58354f2150\n");
    // The .keep files only make WriteFile create the update and local-bases directories.
    kxtest::WriteFile(update_ + "/.keep", "");
    kxtest::WriteFile(bases_ + "/.keep", "");
    // Every test starts from this one link, to the test signature.
    Link(std::string(kx::BasesDir) + "/eicar.ndb.vdb", "eicar.ndb.vdb");
  }
  void Link(const std::string& target, const std::string& name) {
    // symlink fails when the name is already taken but not when the target is missing, which the
    // dangling gone.ndb link relies on.
    ASSERT_EQ(symlink(target.c_str(), (bases_ + "/" + name).c_str()), 0) << name;
  }
  SignatureState Read() const {
    // Both cases of the suffix are given as patterns; bases whose files lie under update_ are the
    // ones the text calls the user's updates.
    return ReadSignatureState({bases_ + "/*.vdb", bases_ + "/*.VDB"}, update_);
  }

  std::string home_, bases_, update_;
};

TEST_F(Signatures, TheTestSignatureAloneIsNoProtection) {
  const SignatureState state = Read();
  ASSERT_EQ(state.bases.size(), 1u);
  EXPECT_EQ(state.bases[0].source, SignatureBase::Source::TestSignature);
  EXPECT_EQ(state.signatures, 1);
  EXPECT_TRUE(state.OnlyTestSignature());
  EXPECT_TRUE(state.NeedsAttention(kNow));
  EXPECT_EQ(SignatureStateText(state, kNow),
            "Only the EICAR test signature is loaded: a check finds test files, not real viruses. "
            "Update the virus bases.");
}

TEST_F(Signatures, TheSystemsDatabasesAndOwnUpdatesAreCountedAndDated) {
  const std::string clamav = kx::ClamAVDatabaseDir;
  kxtest::WriteFile(clamav + "/main.cvd", SignedDatabase(6000000, kNow - 300 * kDay));
  kxtest::WriteFile(clamav + "/bytecode.cvd", SignedDatabase(90, kNow - 30 * kDay));
  kxtest::WriteFile(update_ + "/daily.cld", SignedDatabase(2000000, kNow - 2 * kDay - 3600));
  kxtest::WriteFile(update_ + "/company.ndb", "A:0:*:4142\n\n# comment\nB:0:*:4344\n");
  // A text base is as old as its file.
  const std::string three_days_ago = std::to_string(static_cast<long long>(kNow - 3 * kDay));
  // touch -d @seconds sets the file's modification time, here three days back.
  ASSERT_EQ(std::system(("touch -d @" + three_days_ago + " " + update_ + "/company.ndb").c_str()), 0);
  Link(clamav + "/main.cvd", "main.cvd.vdb");
  Link(clamav + "/bytecode.cvd", "bytecode.cvd.vdb");
  Link(update_ + "/daily.cld", "daily.cld.vdb");
  Link(update_ + "/company.ndb", "company.ndb.vdb");

  const SignatureState state = Read();
  // 6000000 + 90 + 2000000, plus two signature lines of company.ndb (its blank and comment lines
  // are not counted) and one for the test signature, make 8000093.
  EXPECT_EQ(state.signatures, 8000093);
  EXPECT_FALSE(state.OnlyTestSignature());
  EXPECT_FALSE(state.NeedsAttention(kNow));
  char date[32];
  // The newest base is daily.cld, built two days and an hour ago, which the text shows as 2 days
  // old; the date is formatted in local time, as in the text.
  const std::time_t newest = kNow - 2 * kDay - 3600;
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&newest));
  // Grouped by where they come from, the test signature last.
  EXPECT_EQ(SignatureStateText(state, kNow),
            FormatCount(8000093, NumberFormat::FromLocale()) + " signatures from bytecode, main (the system's ClamAV), company, daily (your updates), "
            "eicar (test signature). Newest: " + std::string(date) + ", 2 days old.");
  // A week later the same signatures want an update.
  EXPECT_TRUE(state.NeedsAttention(kNow + 6 * kDay));
}

TEST_F(Signatures, ABaseThatCannotBeReadIsNamedAndNotCounted) {
  const std::string clamav = kx::ClamAVDatabaseDir;
  kxtest::WriteFile(clamav + "/daily.cvd", "<html>a captive portal's page</html>");
  kxtest::WriteFile(clamav + "/main.cvd", SignedDatabase(100, kNow));
  Link(clamav + "/daily.cvd", "daily.cvd.vdb");
  Link(clamav + "/main.cvd", "main.cvd.vdb");
  Link("/nonexistent/gone.ndb", "gone.ndb.vdb");
  const SignatureState state = Read();
  // Only main.cvd's 100 and the test signature's 1 count: daily.cvd is not a database and
  // gone.ndb.vdb points nowhere.
  EXPECT_EQ(state.signatures, 101);
  EXPECT_TRUE(state.AnyUnreadable());
  EXPECT_TRUE(state.NeedsAttention(kNow));
  const std::string text = SignatureStateText(state, kNow);
  EXPECT_NE(text.find("101 signatures from"), std::string::npos) << text;
  EXPECT_NE(text.find("Cannot be read: daily.cvd.vdb (not a signature database), gone.ndb.vdb (No such file or directory)."),
            std::string::npos)
      << text;

  // A base the user may not read (root reads everything, so as another user).
  ASSERT_EQ(chmod((clamav + "/main.cvd").c_str(), 0600), 0);
  // Handing these directories to nobody lets the child reach the links and the update files, so
  // only main.cvd's mode keeps it out.
  for (const std::string& dir : {home_, home_ + "/.korvex", bases_, update_})
    ASSERT_EQ(chown(dir.c_str(), kxtest::kNobody, kxtest::kNoGroup), 0);
  // The lambda runs in the forked child as nobody, and only its text comes back.
  const std::string as_user = kxtest::RunAsUser(kxtest::kNobody, kxtest::kNoGroup, [this] {
    const SignatureState state = Read();
    return SignatureStateText(state, kNow);
  });
  EXPECT_NE(as_user.find("main.cvd.vdb (Permission denied)"), std::string::npos) << as_user;
  // With main.cvd denied as well, the test signature is the only base that still counts.
  EXPECT_NE(as_user.find("Only the EICAR test signature is loaded"), std::string::npos) << as_user;
}

TEST_F(Signatures, NoBaseAtAll) {
  // Removing the only link leaves no base at all.
  ASSERT_EQ(unlink((bases_ + "/eicar.ndb.vdb").c_str()), 0);
  const SignatureState state = Read();
  EXPECT_TRUE(state.bases.empty());
  EXPECT_TRUE(state.NeedsAttention(kNow));
  EXPECT_EQ(SignatureStateText(state, kNow), "No virus signatures: a check cannot run. Update the virus bases.");
}

}  // namespace
