// Taking over the scanner's system-wide settings into a per-user settings file.
#include <algorithm>

#include "ConfHolder.h"
#include "FileNames.h"

bool ConfHolder::CopyIniFileFromKorvexScanner() {
  if (ReadIniFile(ScannerIniFileName)) {
    // Also the updater's ProgramPath: the two names share one value.
    SetValueS("GUI_ScannerPath", getMainConf().GetValueS("GUI_ScannerPath"));

    // The system locations the scanner was set up with become the sources of the
    // tree's links; they must be taken before the scanner's paths are replaced.
    const StringList system_bases = VirusBase;
    const std::string system_lib_dll = kx::DirName(EnginePath) + "/*.dll";
    const std::string system_kvl = kx::DirName(UD_KvlFile) + "/*.kvl";
    SetList("GUI_OrigVirusBase", system_bases);
    SetValueS("GUI_OrigLibDll", system_lib_dll);
    SetValueS("GUI_OrigKvl", system_kvl);

    SetList("VirusBase", {GUI_MyBasePath + "/*.vdb", GUI_MyBasePath + "/*.VDB"});
    SetValueS("EnginePath", GUI_LocalLibPath + "/korvex32.dll");
    SetValueS("LngFileName", GUI_LocalLibPath + "/russian.kxl");
    SetValueS("UpdatePath", GUI_LocalUpdatePath);
    SetValueS("TempPath", GUI_TempPath);
    SetValueS("LogFileName", GUI_LogDir + "scanner.log");
    SetValueS("UD_LogFileName", GUI_LogDir + "updater.log");
    SetValueS("UD_KvlFile", GUI_MyBasePath + "/update.kvl");
    SetValueS("UD_CustomKvlFile", GUI_MyBasePath + "/custom.kvl");
    const std::string report = GUI_TempPath + "/__temp_updater_info__.txt";
    SetValueS("MailCommand",
              std::string("/bin/echo ") + "***START NEW FILE***" + ">>" + report + ";/bin/cat>>" + report);
    SetValueS("UD_LogLevel", "Warning");
    SetBool("LimitLog", true);
    // The system's scanner has no user's tree to keep a quarantine in and deletes;
    // a user's deletions go into the user's quarantine.
    SetBool("Quarantine", true);
    SetValueS("QuarantinePath", GUI_GUIBaseDir + "quarantine");
    if (std::find(ExcludePaths.begin(), ExcludePaths.end(), GUI_GUIBaseDir) == ExcludePaths.end())
      AddStringToVector("ExcludePaths", GUI_GUIBaseDir);
    for (const char* name : {"ActionAdware", "ActionDialers", "ActionJokes", "ActionHacktools", "ActionRiskware"})
      SetValueS(name, "Report");
  }
  return CreateIniFile(GUI_MyIniFileName, AllParts);
}
