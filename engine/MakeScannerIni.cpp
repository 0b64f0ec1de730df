// Writes the scanner's own settings file as it is installed: the [Scanner] and
// [Updater] sections point at the installed bases and programs. Run at build time.
//
// The store's defaults for some paths lie under the home directory of whoever
// builds; each of them is set here, and the written file is checked to hold none.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ConfHolder.h"
#include "SystemPaths.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  ConfHolder store;
  const std::string bases = kx::BasesDir;
  const std::string temp = P_tmpdir;
  const StringList masks = {bases + "/*.vdb", bases + "/*.VDB"};
  const StringList exclude = {"/proc", "/sys", "/dev"};
  store.SetList("VirusBase", masks);
  store.SetList("ExcludePaths", exclude);
  store.SetValueS("EnginePath", std::string(kx::ScannerDir) + "/lib/korvex32.dll");
  store.SetValueS("UpdatePath", bases);
  store.SetValueS("TempPath", temp);
  store.SetValueS("LogFileName", "syslog");
  // Run by hand with the system's settings, the scanner deletes as asked: there is
  // no user's tree to keep a quarantine in.
  store.SetBool("Quarantine", false);
  store.SetValueS("QuarantinePath", "");
  const std::string report = temp + "/__temp_updater_info__.txt";
  store.SetValueS("MailCommand", "/bin/echo ***START NEW FILE***>>" + report + ";/bin/cat>>" + report);
  store.SetValueS("UD_KvlFile", bases + "/update.kvl");
  store.SetValueS("UD_CustomKvlFile", bases + "/custom.kvl");
  store.SetValueS("UD_LogFileName", "syslog");
  store.SetValueS("UD_ProgramPath", kx::ScannerDir);

  const std::string output = argv[1];
  if (!store.CreateIniFile(output, ConfHolder::VersionPart | ConfHolder::ScannerPart | ConfHolder::UpdaterPart)) {
    std::fprintf(stderr, "cannot write %s\n", output.c_str());
    return 1;
  }
  std::ifstream written(output);
  std::ostringstream text;
  text << written.rdbuf();
  if (text.str().find(store.GetValueS("GUI_GUIBaseDir")) != std::string::npos) {
    std::fprintf(stderr, "%s names the builder's home directory\n", output.c_str());
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
