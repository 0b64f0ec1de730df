// Pictures of every page of a dialog, in a language, for a person to look at.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "GuiTestSupport.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace kxtest {

// Makes the built catalogue of `language` the user's (in the sandbox's view of the
// system) and the user's language that language.
inline void UseLanguage(const std::string& language) {
  const std::string catalogue = language + "/LC_MESSAGES/" + kx::TextDomain + ".mo";
  WriteFile(std::string(kx::LocaleDir) + "/" + catalogue, ReadFile(std::string(KX_LOCALE_STAGE) + "/" + catalogue));
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("LANGUAGE", language.c_str(), 1);
}

// A home folder as a user's looks, for pictures that show paths under it (the
// sandbox's own home has a name no user has). Before the program's first start.
inline void UsePictureHome() {
  const std::string home = "/home/anna";
  ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this makes " << home;
  ASSERT_EQ(std::system(("mkdir -p " + home).c_str()), 0);
  setenv("HOME", home.c_str(), 1);
}

// Saves DIR/STEM-N.png for every page N of `pages`, with `dialog` at the screen's
// corner.
inline void SavePagePictures(GtkWidget* dialog, GtkNotebook* pages, const std::string& dir, const std::string& stem) {
  gtk_window_move(GTK_WINDOW(dialog), 0, 0);
  for (int page = 0; page < gtk_notebook_get_n_pages(pages); ++page) {
    gtk_notebook_set_current_page(pages, page);
    RunMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    gdk_window_process_all_updates();
    EXPECT_TRUE(x11::Screenshot(dir + "/" + stem + "-" + std::to_string(page) + ".png")) << page;
  }
}

}  // namespace kxtest
