// Quitting with saving at exit on and a settings directory that cannot be written:
// the user is told before the program ends, instead of losing the settings unseen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "TestSupport.h"

namespace {

struct Seen {
  std::string text;
};

// Reads and answers the message that waits for its answer.
gboolean AnswerMessage(gpointer data) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    if (!GTK_IS_MESSAGE_DIALOG(at->data) || !GTK_WIDGET_MAPPED(at->data)) continue;
    gchar* text = nullptr;
    g_object_get(at->data, "text", &text, nullptr);
    static_cast<Seen*>(data)->text += text != nullptr ? text : "";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_OK);
  }
  g_list_free(windows);
  return TRUE;
}

TEST(Quit, ASettingsDirectoryThatCannotBeWrittenIsToldBeforeTheProgramEnds) {
  KxGladeInit window;
  ASSERT_EQ(kxtest::StartMainWindow(window), StartUpResult::Ok);
  const std::string tree = std::string(std::getenv("HOME")) + "/.korvex";
  // Read-only for root as well.
  // A private tree (a tmpfs is 1777 unless told), so that only its being read-only
  // stops the save.
  ASSERT_EQ(mount("kx-ro-tree", tree.c_str(), "tmpfs", MS_RDONLY, "size=64k,mode=0700"), 0) << std::strerror(errno);
  getMainConf().SetBool("GUI_AutoSaveSettingsAtExit", true);
  const std::string file = getMainConf().GetValueS("GUI_MyIniFileName");
  ASSERT_EQ(file.rfind(tree + "/", 0), 0u) << file;
  GtkWidget* main_window = glade_xml_get_widget(window.xml, "KorvexScannerMainWindow");

  // Closing the window, and File > Quit (which leaves the main loop).
  for (const bool by_menu : {false, true}) {
    SCOPED_TRACE(by_menu ? "File > Quit" : "the window's close button");
    Seen seen;
    const guint answerer = g_timeout_add(20, AnswerMessage, &seen);
    kxtest::CaptureFd err(2);
    if (by_menu) {
      g_idle_add(
          [](gpointer item) {
            on_QuitItem_activate(GTK_MENU_ITEM(item), nullptr);
            return G_SOURCE_REMOVE;
          },
          glade_xml_get_widget(window.xml, "QuitItem"));
      gtk_main();
    } else {
      EXPECT_EQ(on_KorvexScannerMainWindow_toggled(main_window, nullptr, nullptr), FALSE);
    }
    g_source_remove(answerer);
    EXPECT_NE(err.Stop().find("Can not write " + file), std::string::npos);
    EXPECT_NE(seen.text.find("The settings could not be saved to " + file), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find(std::strerror(EROFS)), std::string::npos) << seen.text;
  }
  umount(tree.c_str());
}

}  // namespace
