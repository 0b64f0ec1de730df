// The product installed in the sandbox as the README's run command installs it:
// the real scanner, its base and its settings file; and the helpers that drive the
// real window through checks, cures and deletes.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "ResultView.h"
#include "ScanRun.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace kxtest {

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline void InstallProduct() {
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

}  // namespace kxtest
