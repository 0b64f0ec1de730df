// Pictures of the windows that have no pages of their own (About, the log as the
// window shows it, the updater window is pictured by its own tests), in English and
// in German, for a person to look at and for the user guide: saved when
// KX_SCREENSHOT_DIR names a directory.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "About.h"
#include "DialogLook.h"
#include "GuiTestSupport.h"
#include "Support.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// The first visible top-level window of `type`.
GtkWidget* Showing(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr && found == nullptr; at = at->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(at->data, type) && GTK_WIDGET_VISIBLE(GTK_WIDGET(at->data)))
      found = GTK_WIDGET(at->data);
  g_list_free(windows);
  return found;
}

bool Picture(GtkWidget* window, const std::string& path) {
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  gdk_window_process_all_updates();
  return kxtest::x11::Screenshot(path);
}

class DialogPictures : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogPictures, AboutAndTheLogAreDrawn) {
  const char* shots = std::getenv("KX_SCREENSHOT_DIR");
  if (shots == nullptr) GTEST_SKIP() << "KX_SCREENSHOT_DIR is not set";
  const std::string language = GetParam();
  ASSERT_NO_FATAL_FAILURE(kxtest::UsePictureHome());
  kxtest::UseLanguage(language);
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  gtk_widget_hide(glade_xml_get_widget(window.xml, "KorvexScannerMainWindow"));

  // About runs a dialog of its own: its picture is taken from within, then it is closed.
  static std::string about_path;
  static bool about_saved;
  about_path = std::string(shots) + "/about-" + language + ".png";
  about_saved = false;
  g_timeout_add(500, [](gpointer) -> gboolean {
    GtkWidget* about = Showing(GTK_TYPE_ABOUT_DIALOG);
    if (about == nullptr) return TRUE;
    about_saved = Picture(about, about_path);
    gtk_dialog_response(GTK_DIALOG(about), GTK_RESPONSE_CLOSE);
    return FALSE;
  }, nullptr);
  on_AboutItem_activate(nullptr, nullptr);
  EXPECT_TRUE(about_saved);

  const std::string log = "/win/scanner.log";
  kxtest::WriteFile(log,
                    "Scan started at 2026-12-13 18:00:00 (check)\n"
                    "/win/downloads/eicar.com infected with Eicar-Test-Signature\n"
                    "/win/downloads/letter.txt - Ok\n"
                    "/win/broken link - cannot open file with error: No such file or directory\n"
                    "Objects: 3, infected: 1, errors: 1\n"
                    "Scan ended at 2026-12-13 18:00:01\n");
  ShowLogWindow(log);
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(kxtest::RunMainLoopUntil([&] { return (shown = Showing(GTK_TYPE_DIALOG)) != nullptr; }, 10s));
  EXPECT_TRUE(Picture(shown, std::string(shots) + "/log-" + language + ".png"));
  gtk_widget_destroy(shown);
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogPictures, ::testing::Values("en", "de"));

}  // namespace
