// The main window started as a user with a chosen LANGUAGE starts it, with the built
// German catalogue installed where the program looks for it (in the sandbox's view
// of the system only).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace kxtest {

class MainWindowLanguage : public MainWindowTest {
 protected:
  void SetUp() override {
    // Only the sandbox's copy-on-write view of the system may receive a catalogue.
    ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this test installs into " << kx::LocaleDir;
    const std::string catalogue = kxtest::ReadFile(KX_DE_CATALOGUE);
    ASSERT_FALSE(catalogue.empty()) << "no German catalogue built at " KX_DE_CATALOGUE;
    kxtest::WriteFile(std::string(kx::LocaleDir) + "/de/LC_MESSAGES/" + kx::TextDomain + ".mo", catalogue);
  }

  // Starts the main window as a user with this LANGUAGE would (none: unset). glibc
  // ignores LANGUAGE in the "C" locale; C.UTF-8 is not "C" and is always there.
  void Start(const char* language) {
    setenv("LC_ALL", "C.UTF-8", 1);
    if (language != nullptr)
      setenv("LANGUAGE", language, 1);
    else
      unsetenv("LANGUAGE");
    ASSERT_NO_FATAL_FAILURE(MainWindowTest::Start());
    ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  }

  GtkWidget* Widget(const char* name) const {
    GtkWidget* widget = MainWindowTest::Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  std::string Property(const char* widget_name, const char* property) const {
    GtkWidget* widget = Widget(widget_name);
    if (widget == nullptr) return "(no widget)";
    // An image menu item answers for its stock label only; its text is its child's.
    if (GTK_IS_MENU_ITEM(widget) && std::string(property) == "label") widget = gtk_bin_get_child(GTK_BIN(widget));
    gchar* value = nullptr;
    g_object_get(widget, property, &value, nullptr);
    std::string text = value != nullptr ? value : "(none)";
    g_free(value);
    return text;
  }

  static std::string HelpCommand(const char* language) {
    return std::string("/usr/bin/browser ") + kx::ScannerDir + "/doc/x/" + language + "/index.html&";
  }

  // With KX_SCREENSHOT_DIR set, saves pictures of the window and of its menus there
  // for a person to look at.
  void SaveScreenshots() const {
    const char* shots = std::getenv("KX_SCREENSHOT_DIR");
    if (shots == nullptr) return;
    GtkWidget* window = Widget("KorvexScannerMainWindow");
    GtkMenuShell* menu_bar = GTK_MENU_SHELL(Widget("MainMenuBar"));
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_widget_show(window);
    const auto settle = [] {
      RunMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
      gdk_window_process_all_updates();
    };
    settle();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de.png"));
    for (const char* menu : {"FileMenuItem", "ScanMenuItem", "SettingsItem", "HelpMenuItem"}) {
      gtk_menu_shell_select_item(menu_bar, Widget(menu));
      settle();
      EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de-" + menu + ".png"));
      gtk_menu_shell_deselect(menu_bar);
    }
    gtk_notebook_set_current_page(GTK_NOTEBOOK(gtk_widget_get_parent(Widget("SupportPage"))), 1);
    settle();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/main-window-de-support.png"));
    gtk_widget_hide(window);
  }

};

}  // namespace kxtest
