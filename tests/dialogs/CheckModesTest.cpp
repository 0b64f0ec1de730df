// Check modes: the presets, the one last applied mode, the Settings menu and the
// checking page of the Options dialog, in the real window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CheckModes.h"
#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "Locale.h"
#include "OptionsDialog.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace {

struct Preset {
  bool heuristics;
  int priority;
  bool file_types_commented;
  std::string scan_files;
  bool archives;
  bool follow_links;
};

Preset PresetOf(const ConfHolder& store) {
  return {store.GetBool("HeuristicAnalysis"), store.GetInt("ScanPriority"), store.GetComment("FilesTypes"),
          store.GetValueS("ScanFiles"),      store.GetBool("CheckArchives"), store.GetBool("FollowLinks")};
}

void ExpectPreset(const ConfHolder& store, const Preset& expected) {
  const Preset got = PresetOf(store);
  EXPECT_EQ(got.heuristics, expected.heuristics);
  EXPECT_EQ(got.priority, expected.priority);
  EXPECT_EQ(got.file_types_commented, expected.file_types_commented);
  EXPECT_EQ(got.scan_files, expected.scan_files);
  EXPECT_EQ(got.archives, expected.archives);
  EXPECT_EQ(got.follow_links, expected.follow_links);
}

class Presets : public ::testing::Test {
 protected:
  void SetUp() override { ResetLastAppliedMode(); }
};

}  // namespace

TEST_F(Presets, FullAndFastWriteTheirPresetsAdvancedNothing) {
  ConfHolder store;
  store.SetBool("CheckEMailFiles", false);
  SetMode(store, Full);
  ExpectPreset(store, {true, 0, true, "All", true, true});
  SetMode(store, Fast);
  // Fast opens archives exactly when mail files are opened.
  ExpectPreset(store, {false, -5, false, "ByFormat", false, false});
  store.SetBool("CheckEMailFiles", true);
  SetMode(store, Full);
  SetMode(store, Fast);
  EXPECT_TRUE(store.GetBool("CheckArchives"));
  EXPECT_TRUE(store.GetBool("CheckEMailFiles"));

  store.SetInt("ScanPriority", 7);
  SetMode(store, Advanced);
  EXPECT_EQ(store.GetInt("ScanPriority"), 7);
  EXPECT_EQ(LastAppliedMode(), Advanced);
}

TEST_F(Presets, TheSameModeTwiceInARowAppliesOnceWhateverTheStore) {
  ConfHolder first, second;
  SetMode(first, Fast);
  first.SetInt("ScanPriority", 3);
  SetMode(first, Fast);
  EXPECT_EQ(first.GetInt("ScanPriority"), 3);
  // The last applied mode is one for the process: another store is skipped too.
  second.SetInt("ScanPriority", 9);
  SetMode(second, Fast);
  EXPECT_EQ(second.GetInt("ScanPriority"), 9);
  SetMode(second, Full);
  EXPECT_EQ(second.GetInt("ScanPriority"), 0);
}

// The catalogues as the install puts them, in the sandbox's view of the system.
class ModeDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this test installs into " << kx::LocaleDir;
    for (const char* language : {"de", "en"}) {
      const std::string catalogue = std::string(language) + "/LC_MESSAGES/" + kx::TextDomain + ".mo";
      kxtest::WriteFile(std::string(kx::LocaleDir) + "/" + catalogue,
                        kxtest::ReadFile(std::string(KX_LOCALE_STAGE) + "/" + catalogue));
    }
  }

  // The description of every mode for a user of this locale and language.
  static std::vector<std::string> Descriptions(const char* locale, const char* language) {
    setenv("LC_ALL", locale, 1);
    if (language != nullptr)
      setenv("LANGUAGE", language, 1);
    else
      unsetenv("LANGUAGE");
    GetTextInit();
    std::vector<std::string> texts;
    for (Mode mode : {Fast, Full, Advanced}) texts.push_back(ModeDescription(mode));
    return texts;
  }
};

TEST_F(ModeDescriptions, AreMarkupInTheUsersLanguageAndNeverAMessageId) {
  const std::vector<std::string> english = {EnglishModeDescription(Fast), EnglishModeDescription(Full),
                                            EnglishModeDescription(Advanced)};
  // The "en" catalogue and the text shown without a catalogue say the same.
  EXPECT_EQ(Descriptions("C.UTF-8", "en"), english);
  // No catalogue of ours: the C locale (where gettext looks for none), a language we
  // do not ship.
  EXPECT_EQ(Descriptions("C", nullptr), english);
  EXPECT_EQ(Descriptions("C.UTF-8", "fr"), english);
  const std::vector<std::string> german = Descriptions("C.UTF-8", "de");
  for (std::size_t i = 0; i < german.size(); ++i) {
    EXPECT_NE(german[i], english[i]);
    EXPECT_NE(german[i].find("Prüfung"), std::string::npos) << german[i];
  }
  for (const auto& texts : {english, german})
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find("MarkupText"), std::string::npos);
      EXPECT_TRUE(pango_parse_markup(text.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) << text;
    }
}
