// The main window's line on the signatures, with the real updater and the real
// installed product, in English and in German: the shipped test signature alone, an
// update with no source enabled (told whole in a message), a fresh update, the
// system's ClamAV databases linked, and a base that cannot be read. Each state is
// saved as a picture in build/screenshots/ for a person to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "KxFileStruct.h"
#include "ProductFixture.h"
#include "SignatureView.h"
#include "update/Updater.h"
#include "UpdaterFixture.h"

using namespace std::chrono_literals;
using namespace kxtest::updater;

namespace {

struct Texts {
  const char* language;
  const char* only_test;
  const char* your_updates;
  const char* system_clamav;
  const char* cannot_read;
  const char* not_updated;
  const char* no_source;  // the updater's reason, with the two lists for the "%s"
};
const Texts kEnglish = {"en", "Only the EICAR test signature is loaded", "(your updates)", "(the system's ClamAV)",
                        "Cannot be read: daily.cvd.vdb (not a signature database)",
                        "The virus bases were not updated.", "Update failed: no update source is enabled in %s and %s"};
const Texts kGerman = {"de", "Nur die EICAR-Testsignatur ist geladen", "(Ihre Aktualisierungen)",
                       "(das ClamAV des Systems)",
                       "Nicht lesbar: daily.cvd.vdb (keine Signaturdatenbank)",
                       "Die Virendatenbanken wurden nicht aktualisiert.",
                       "Aktualisierung fehlgeschlagen: In %s und %s ist keine Aktualisierungsquelle eingeschaltet"};

std::string SignedDatabase(long signatures) {
  std::string header = "ClamAV-VDB:13 Dec 2026 06-32 -0500:27120:" + std::to_string(signatures) +
                       ":90:0123456789abcdef:signature:builder:" +
                       std::to_string(static_cast<long long>(std::time(nullptr) - 3600));
  header.resize(512, ' ');
  return header;
}

class SignatureLine : public ::testing::TestWithParam<const Texts*> {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_NO_FATAL_FAILURE(kxtest::WithoutSystemDatabases());
    ASSERT_NO_FATAL_FAILURE(InstallUpdater());
    const std::string catalogue = std::string(GetParam()->language) + "/LC_MESSAGES/" + kx::TextDomain + ".mo";
    kxtest::WriteFile(std::string(kx::LocaleDir) + "/" + catalogue,
                      kxtest::ReadFile(std::string(KX_LOCALE_STAGE) + "/" + catalogue));
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANGUAGE", GetParam()->language, 1);
    ASSERT_EQ(kxtest::StartMainWindow(window_), StartUpResult::Ok);
    mkdir(KX_BINARY_DIR "/screenshots", 0755);
  }

  std::string Line() const {
    return gtk_label_get_text(GTK_LABEL(glade_xml_get_widget(window_.xml, "SignatureLabel")));
  }
  std::string Icon() const {
    gchar* stock = nullptr;
    gtk_image_get_stock(GTK_IMAGE(glade_xml_get_widget(window_.xml, "SignatureIcon")), &stock, nullptr);
    return stock != nullptr ? stock : "";
  }
  void Picture(const std::string& state) {
    kxtest::RunMainLoopUntil([] { return false; }, 300ms);
    gdk_window_process_all_updates();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(KX_BINARY_DIR "/screenshots/signatures-") + state + "-" +
                                        GetParam()->language + ".png"));
  }
  // Update through the window, as the user presses it.
  void Update() {
    gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(window_.xml, "SignatureUpdateButton")));
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 90s)) << "the update did not end";
    while (gtk_events_pending()) gtk_main_iteration();
  }
  static void CloseMessages() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next)
      if (GTK_IS_MESSAGE_DIALOG(at->data)) gtk_widget_destroy(GTK_WIDGET(at->data));
    g_list_free(windows);
  }

  KxGladeInit window_;
};

TEST_P(SignatureLine, ShowsWhatTheChecksWillLoad) {
  const Texts& texts = *GetParam();
  // A fresh install: the test signature alone, and a warning.
  EXPECT_NE(Line().find(texts.only_test), std::string::npos) << Line();
  EXPECT_EQ(Icon(), "gtk-dialog-warning");
  Picture("test-only");

  // No source is enabled: the whole reason is told, with both lists' names, in a
  // message that stays.
  Update();
  const std::vector<std::string> messages = kxtest::VisibleMessages();
  ASSERT_EQ(messages.size(), 1u);
  // The updater's reason reads in the user's language, with the lists' names as they are.
  std::string reason = texts.no_source;
  reason.replace(reason.find("%s"), 2, SystemList());
  reason.replace(reason.find("%s"), 2, CustomList());
  EXPECT_EQ(messages[0], std::string(texts.not_updated) + " " + reason);
  Picture("update-failed");
  CloseMessages();

  // A fresh update from the user's own list.
  const std::string served = kxtest::MakeTempDir("served");
  kxtest::WriteFile(served + "/kxtest.ndb", MarkerBase());
  TestServer server("files", served);
  ASSERT_NE(server.Port(), 0);
  kxtest::WriteFile(CustomList(), "url " + server.Url("kxtest.ndb") + "\n");
  Update();
  EXPECT_EQ(kxtest::VisibleMessages(), std::vector<std::string>{});
  EXPECT_EQ(Line().rfind("2 ", 0), 0u) << Line();
  EXPECT_NE(Line().find(std::string("kxtest ") + texts.your_updates), std::string::npos) << Line();
  EXPECT_EQ(Icon(), "gtk-apply");
  Picture("fresh-update");

  // The system's freshclam keeps ClamAV's databases; the next start links them.
  const std::string clamav = kx::ClamAVDatabaseDir;
  kxtest::WriteFile(clamav + "/main.cvd", SignedDatabase(6000000));
  KxFileStruct::MakeMyDirStruct();
  RefreshSignatureView();
  EXPECT_NE(Line().find(std::string("main ") + texts.system_clamav), std::string::npos) << Line();
  EXPECT_EQ(Icon(), "gtk-apply");
  Picture("system-databases");

  // A database that is no database (a portal's page saved in its place).
  kxtest::WriteFile(clamav + "/daily.cvd", "<html>sign in to use this network</html>\n");
  KxFileStruct::MakeMyDirStruct();
  RefreshSignatureView();
  EXPECT_NE(Line().find(texts.cannot_read), std::string::npos) << Line();
  EXPECT_EQ(Icon(), "gtk-dialog-warning");
  Picture("unreadable-base");
}

INSTANTIATE_TEST_SUITE_P(Languages, SignatureLine, ::testing::Values(&kEnglish, &kGerman),
                         [](const ::testing::TestParamInfo<const Texts*>& info) {
                           return std::string(info.param->language);
                         });

}  // namespace
