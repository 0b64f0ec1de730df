// The product installed in the sandbox as the README's run command installs it:
// the real scanner, its base and its settings file; and the helpers that drive the
// real window through checks, cures and deletes.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ResultView.h"
#include "ScanRun.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace kxtest {

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The sandbox's view of ClamAV's database directory emptied: a machine whose ClamAV
// keeps databases there would otherwise lend them to every check. Only the
// sandbox's copy-on-write view changes.
inline void WithoutSystemDatabases() {
  ASSERT_NE(std::getenv("KX_SANDBOX"), nullptr) << "run through ctest: this empties " << kx::ClamAVDatabaseDir;
  ASSERT_TRUE(Shell(std::string("rm -rf ") + kx::ClamAVDatabaseDir + " && mkdir -p " + kx::ClamAVDatabaseDir));
}

inline void InstallProduct() {
  ASSERT_NO_FATAL_FAILURE(WithoutSystemDatabases());
  ASSERT_TRUE(Shell(std::string("install -m 755 '") + KX_BUILT_SCANNER + "' " + kx::ScannerProgram));
  ASSERT_TRUE(Shell(std::string("install -D -m 644 '") + KX_BUILT_BASE + "' " + kx::BasesDir + "/eicar.ndb.vdb"));
  ASSERT_TRUE(Shell(std::string("install -m 644 '") + KX_BUILT_SCANNER_INI + "' " + kx::ScannerIniFile));
}

// The EICAR test file, rebuilt from the shipped base's hex signature.
inline std::string Eicar() {
  const std::string base = ReadFile(std::string(kx::BasesDir) + "/eicar.ndb.vdb");
  std::string hex = base.substr(base.rfind(':') + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// No scanner runs and the Start button is up again.
inline bool Idle() { return !ScannerRunning() && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(StartButton)); }

// The visible message windows, each as its main and secondary text joined by a blank.
inline std::vector<std::string> VisibleMessages() {
  std::vector<std::string> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !GTK_WIDGET_VISIBLE(GTK_WIDGET(item->data))) continue;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(item->data, "text", &text, "secondary-text", &secondary, nullptr);
    found.push_back(std::string(text ? text : "") + " " + (secondary ? secondary : ""));
    g_free(text);
    g_free(secondary);
  }
  g_list_free(windows);
  return found;
}

}  // namespace kxtest
