#include "ConfHolder.h"

#include <dirent.h>

#include <cctype>
#include <cstdlib>

#include "SharedParser.h"
#include "SystemPaths.h"

namespace {

const char* const DefaultFilesTypes[] = {
    "EXE", "COM", "SYS", "OV?", "BAT", "BIN", "DRV", "PRG", "BOO", "SCR", "CMD", "VXD",
    "386", "DLL", "FON", "DO?", "XL?", "WIZ", "RTF", "CL*", "HT*", "VB*", "JS*", "INF",
    "AR?", "ZIP", "R??", "PP?", "OBJ", "LIB", "HLP", "MD?", "INI", "MBR", "IMG", "CSC",
    "CPL", "MBP", "SHS", "SHB", "PIF", "SO",  "CHM", "REG", "XML", "PRC", "ASP", "LSP",
    "MSO", "OBD", "THE*", "NWS", "SWF", "BMP", "MPP", "OCX", "DVB", "CPY", "MSG", "EML",
};

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "/tmp/";
  return home;
}

// The entries of the working directory, newest-read first.
StringList WinDirEntries() {
  StringList entries;
  DIR* dir = opendir(kx::WinDir);
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    entries.push_front(std::string(kx::WinDir) + entry->d_name);
  }
  closedir(dir);
  return entries;
}

// What kind of storage member a type stands for; setting a variable through a type
// of another kind would write the wrong object, so such a set is refused.
enum class StorageKind { Nothing, Integer, Boolean, Text, List };

StorageKind KindOf(ConfHolder::VarType type) {
  switch (type) {
    case ConfHolder::Int: return StorageKind::Integer;
    case ConfHolder::Bool: return StorageKind::Boolean;
    case ConfHolder::QuotedString:
    case ConfHolder::Word: return StorageKind::Text;
    case ConfHolder::QuotedList:
    case ConfHolder::WordList:
    case ConfHolder::QuotedListOpen:
    case ConfHolder::WordListOpen: return StorageKind::List;
    default: return StorageKind::Nothing;
  }
}

}  // namespace

ConfHolder::ConfHolder() {
  InitVarList();
  ScannerIniFileName = kx::ScannerIniFile;
  VERSION = "2.1";

  const std::string home = HomeDirectory();
  GUI_GUIBaseDir = home + "/.korvex/";
  GUI_MyIniFileName = GUI_GUIBaseDir + "korvex.ini";
  GUI_MyBasePath = GUI_GUIBaseDir + "local-bases";
  GUI_TempPath = GUI_GUIBaseDir + "temp";
  GUI_LogDir = GUI_GUIBaseDir + "logs/";
  GUI_LocalUpdatePath = GUI_GUIBaseDir + "update";
  GUI_LocalLibPath = GUI_GUIBaseDir + "local-lib";

  UD_Section = "Scanner";
  UD_LogLevel = "Warning";
  UD_Timeout = 30;
  UD_CronSummary = false;
  GUI_ScannerPath = "/opt/korvex";
  UD_SignedReader = "/opt/korvex/read_signed";
  GUI_CheckMode = "Full";
  GUI_FastMode = false;
  GUI_LngPath = "/opt/korvex/lng";
  GUI_UpdaterPath = "/opt/korvex";
  GUI_OrigVirusBase = {"/var/korvex/bases/*.vdb", "/var/korvex/bases/*.VDB"};
  GUI_OrigLibKxl = "/opt/korvex/lib/*.kxl";
  GUI_OrigLibDll = "/opt/korvex/lib/*.dll";
  GUI_OrigKvl = "/var/korvex/bases/*.kvl";
  GUI_MailCommands = {"kmail %a -s %s --attach file:%f --composer", "balsa -m %a -a %f"};
  GUI_BrowserCommands = {"browser %u"};
  GUI_ArchivatorCommands = {"zip -P tulip %b/virus.zip %f"};
  GUI_MainTabsPos = 2;
  GUI_ShowMenu = true;
  GUI_ShowToolbar = true;
  GUI_ShowStatusbar = true;
  GUI_ShowTooltips = true;
  GUI_AutoSaveSettingsAtExit = true;
  GUI_AutoClearStatisticAtExit = false;
  GUI_ColorBackgroundTreeView = "#dfdfdf";
  GUI_ColorCursorTreeView = "#abcdef";
  GUI_ColorTextUnderCursorTreeView = "#000000";
  GUI_ColorTextTreeView = "#000000";
  GUI_ColorBackgroundCofigText = "#e5e5e5";
  GUI_ColorBackgroundUpdateText = "#e5e5e5";
  GUI_ColorForegroundUpdateText = "#000000";
  GUI_ShowSplash = true;
  GUI_MainWindowWidth = 400;
  GUI_MainWindowHeight = 620;
  GUI_DocPath = "/opt/korvex/doc/x/";
  TotalVirusRecord = 0;
  LastUpdate = "unknown";
  OutputMode = "Terminal";
  HeuristicAnalysis = true;
  ScanPriority = 0;
  FilesTypes.assign(std::begin(DefaultFilesTypes), std::end(DefaultFilesTypes));
  ScanFiles = "All";
  ScanSubDirectories = true;
  CheckPackedFiles = true;
  CheckArchives = true;
  CheckEMailFiles = true;
  FollowLinks = false;
  RenameFilesTo = "#??";
  EnableDeleteArchiveAction = false;
  InfectedFiles = SuspiciousFiles = IncurableFiles = "Report";
  ActionInfectedArchive = ActionInfectedMail = ActionInfectedContainer = "Report";
  ActionAdware = ActionDialers = ActionJokes = ActionRiskware = ActionHacktools = "Report";
  SyslogFacility = "Daemon";
  SyslogPriority = "Info";
  LimitLog = true;
  MaxLogSize = 512;
  LogScanned = LogPacked = LogArchived = LogTime = LogStatistics = true;
  RecodeNonprintable = false;
  RecodeMode = "QuotedPrintable";
  RecodeChar = "?";
  MaxCompressionRatio = 5000;
  CompressionCheckThreshold = 1024;
  MaxFileSizeToExtract = 500000;
  MaxArchiveLevel = 8;
  LogInfo = false;

  GUI_DefaultPaths = WinDirEntries();

  // Defaults derived from the per-user tree.
  EnginePath = GUI_LocalLibPath + "/korvex32.dll";
  VirusBase = {GUI_MyBasePath + "/*.vdb", GUI_MyBasePath + "/*.VDB"};
  UpdatePath = GUI_LocalUpdatePath;
  TempPath = GUI_TempPath;
  LngFileName = GUI_LocalLibPath + "/russian.kxl";
  ExcludePaths = {"/proc", "/sys", "/dev", GUI_GUIBaseDir};
  LogFileName = GUI_LogDir + "scanner.log";
  UD_KvlFile = GUI_MyBasePath + "/update.kvl";
  UD_CustomKvlFile = GUI_MyBasePath + "/custom.kvl";
  UD_LogFileName = GUI_LogDir + "updater.log";
  // Appends the updater's report (given on standard input) to a file in the temp dir.
  const std::string report = GUI_TempPath + "/__temp_updater_info__.txt";
  MailCommand = std::string("/bin/echo ") + "***START NEW FILE***" + ">>" + report + ";/bin/cat>>" + report;
}

ConfHolder::ConfHolder(const ConfHolder& other) {
  InitVarList();
  ScannerIniFileName = other.ScannerIniFileName;
  *this = other;
}

ConfHolder& ConfHolder::operator=(const ConfHolder& other) {
  if (&other == this) return *this;
  ScannerIniFileName = other.ScannerIniFileName;
  for (const auto& [name, var] : other.VarMap) {
    if (_SetValue(name, var.value, var.type)) VarMap[name].param = var.param;
  }
  return *this;
}

void ConfHolder::Register(const char* name, void* storage, VarType type, VarParam param) {
  VarMap[name] = VariableStore{storage, type, param};
}

void ConfHolder::InitVarList() {
#define KX_REG(var, type, flags) Register(#var, &var, type, flags)
  KX_REG(VERSION, Word, 0x040);
  KX_REG(UD_KvlFile, QuotedString, 0x400);
  KX_REG(UD_CustomKvlFile, QuotedString, 0x400);
  KX_REG(UD_Section, Word, 0x400);
  KX_REG(UD_ProxyLogin, Word, 0x404);
  KX_REG(UD_ProxyPassword, Word, 0x404);
  KX_REG(UD_LogLevel, Word, 0x408);
  KX_REG(UD_LogFileName, QuotedString, 0x408);
  KX_REG(UD_Timeout, Int, 0x408);
  KX_REG(UD_CronSummary, Bool, 0x400);
  Register("UD_ProgramPath", &GUI_ScannerPath, QuotedString, 0x400);
  KX_REG(UD_SignedReader, QuotedString, 0x400);
  KX_REG(GUI_ScannerPath, QuotedString, 0x014);
  KX_REG(GUI_CheckMode, Word, 0x010);
  KX_REG(GUI_FastMode, Bool, 0x010);
  KX_REG(GUI_CurrentLng, QuotedString, 0x014);
  KX_REG(GUI_LngPath, QuotedString, 0x014);
  KX_REG(GUI_UpdaterPath, QuotedString, 0x014);
  KX_REG(GUI_OrigVirusBase, QuotedList, 0x010);
  KX_REG(GUI_OrigLibKxl, QuotedString, 0x010);
  KX_REG(GUI_OrigLibDll, QuotedString, 0x010);
  KX_REG(GUI_OrigKvl, QuotedString, 0x010);
  KX_REG(GUI_MailCommands, QuotedList, 0x014);
  KX_REG(GUI_BrowserCommands, QuotedList, 0x014);
  KX_REG(GUI_ArchivatorCommands, QuotedList, 0x010);
  KX_REG(GUI_GUIBaseDir, QuotedString, 0x010);
  KX_REG(GUI_MyIniFileName, QuotedString, 0x010);
  KX_REG(GUI_TempPath, QuotedString, 0x010);
  KX_REG(GUI_MyBasePath, QuotedString, 0x010);
  KX_REG(GUI_MainTabsPos, Int, 0x014);
  KX_REG(GUI_ShowMenu, Bool, 0x014);
  KX_REG(GUI_ShowToolbar, Bool, 0x014);
  KX_REG(GUI_ShowStatusbar, Bool, 0x014);
  KX_REG(GUI_ShowTooltips, Bool, 0x014);
  KX_REG(GUI_AutoSaveSettingsAtExit, Bool, 0x114);
  KX_REG(GUI_AutoClearStatisticAtExit, Bool, 0x114);
  KX_REG(GUI_ColorBackgroundTreeView, Word, 0x010);
  KX_REG(GUI_ColorCursorTreeView, Word, 0x010);
  KX_REG(GUI_ColorTextUnderCursorTreeView, Word, 0x010);
  KX_REG(GUI_ColorTextTreeView, Word, 0x010);
  KX_REG(GUI_ColorBackgroundCofigText, Word, 0x010);
  KX_REG(GUI_ColorBackgroundUpdateText, Word, 0x010);
  KX_REG(GUI_ColorForegroundUpdateText, Word, 0x010);
  KX_REG(GUI_DefaultPaths, QuotedList, 0x010);
  KX_REG(GUI_ShowSplash, Bool, 0x014);
  KX_REG(GUI_LogDir, QuotedString, 0x010);
  KX_REG(GUI_LocalUpdatePath, QuotedString, 0x010);
  KX_REG(GUI_LocalLibPath, QuotedString, 0x010);
  KX_REG(GUI_MainWindowWidth, Int, 0x010);
  KX_REG(GUI_MainWindowHeight, Int, 0x010);
  KX_REG(GUI_DocPath, QuotedString, 0x010);
  KX_REG(EnginePath, QuotedString, 0x028);
  KX_REG(VirusBase, QuotedList, 0x028);
  KX_REG(UpdatePath, QuotedString, 0x028);
  KX_REG(TempPath, QuotedString, 0x028);
  KX_REG(LngFileName, QuotedString, 0x0a1);
  KX_REG(TotalVirusRecord, Int, 0x024);
  KX_REG(EngineVersion, QuotedString, 0x024);
  KX_REG(ShellVersion, QuotedString, 0x024);
  KX_REG(LastUpdate, QuotedString, 0x024);
  KX_REG(OutputMode, Word, 0x020);
  KX_REG(HeuristicAnalysis, Bool, 0x028);
  KX_REG(ScanPriority, Int, 0x029);
  KX_REG(FilesTypes, WordList, 0x028);
  KX_REG(ScanFiles, Word, 0x028);
  KX_REG(ScanSubDirectories, Bool, 0x020);
  KX_REG(CheckPackedFiles, Bool, 0x020);
  KX_REG(CheckArchives, Bool, 0x028);
  KX_REG(CheckEMailFiles, Bool, 0x028);
  KX_REG(ExcludePaths, QuotedList, 0x024);
  KX_REG(FollowLinks, Bool, 0x028);
  KX_REG(RenameFilesTo, Word, 0x024);
  KX_REG(EnableDeleteArchiveAction, Bool, 0x028);
  KX_REG(InfectedFiles, Word, 0x024);
  KX_REG(SuspiciousFiles, Word, 0x024);
  KX_REG(IncurableFiles, Word, 0x024);
  KX_REG(ActionInfectedArchive, Word, 0x024);
  KX_REG(ActionInfectedMail, Word, 0x024);
  KX_REG(ActionInfectedContainer, Word, 0x024);
  KX_REG(LogFileName, QuotedString, 0x028);
  KX_REG(SyslogFacility, QuotedString, 0x029);
  KX_REG(SyslogPriority, QuotedString, 0x029);
  KX_REG(LimitLog, Bool, 0x028);
  KX_REG(MaxLogSize, Int, 0x028);
  KX_REG(LogScanned, Bool, 0x028);
  KX_REG(LogPacked, Bool, 0x028);
  KX_REG(LogArchived, Bool, 0x028);
  KX_REG(LogTime, Bool, 0x028);
  KX_REG(LogStatistics, Bool, 0x028);
  KX_REG(RecodeNonprintable, Bool, 0x028);
  KX_REG(RecodeMode, Word, 0x028);
  KX_REG(RecodeChar, QuotedString, 0x028);
  KX_REG(MaxCompressionRatio, Int, 0x029);
  KX_REG(CompressionCheckThreshold, Int, 0x029);
  KX_REG(MaxFileSizeToExtract, Int, 0x028);
  KX_REG(MaxArchiveLevel, Int, 0x028);
  KX_REG(MailCommand, QuotedString, 0x020);
  KX_REG(ActionAdware, Word, 0x024);
  KX_REG(ActionDialers, Word, 0x024);
  KX_REG(ActionJokes, Word, 0x024);
  KX_REG(ActionRiskware, Word, 0x024);
  KX_REG(ActionHacktools, Word, 0x024);
  KX_REG(LogInfo, Bool, 0x022);
#undef KX_REG
}

const ConfHolder::VariableStore* ConfHolder::Find(const std::string& name) const {
  const auto it = VarMap.find(name);
  return it == VarMap.end() ? nullptr : &it->second;
}

ConfHolder::VariableStore* ConfHolder::FindMutable(const std::string& name) {
  const auto it = VarMap.find(name);
  return it == VarMap.end() ? nullptr : &it->second;
}

void* ConfHolder::_GetValue(const std::string& name) const {
  const VariableStore* var = Find(name);
  return var == nullptr ? nullptr : var->value;
}

std::string ConfHolder::GetValueS(const std::string& name) const {
  const VariableStore* var = Find(name);
  if (var == nullptr || (var->type != QuotedString && var->type != Word)) return std::string();
  return *static_cast<const std::string*>(var->value);
}

bool ConfHolder::GetComment(const std::string& name) const {
  const VariableStore* var = Find(name);
  return var != nullptr && (var->param & Commented) != 0;
}

ConfHolder::VariableMap ConfHolder::ConvertVarNamesToLowCase() const {
  VariableMap lower;
  for (const auto& [name, var] : VarMap) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower[key] = var;
  }
  return lower;
}

bool ConfHolder::_SetValue(const std::string& name, const void* source, VarType type) {
  VariableStore* var = FindMutable(name);
  if (var == nullptr || type < Int || type > WordList || source == nullptr) return false;
  if (KindOf(type) != KindOf(var->type)) return false;
  switch (type) {
    case Int:
      *static_cast<std::int32_t*>(var->value) = *static_cast<const std::int32_t*>(source);
      break;
    case Bool:
      *static_cast<bool*>(var->value) = *static_cast<const bool*>(source);
      break;
    case QuotedString:
    case Word:
      *static_cast<std::string*>(var->value) = *static_cast<const std::string*>(source);
      break;
    case QuotedList:
    case WordList: {
      // Copy first: the source may be this very list.
      StringList items = *static_cast<const StringList*>(source);
      *static_cast<StringList*>(var->value) = std::move(items);
      break;
    }
    default:
      return false;
  }
  var->param &= ~Commented;
  return true;
}

bool ConfHolder::SetValueS(const std::string& name, const std::string& value) {
  return _SetValue(name, &value, QuotedString);
}

bool ConfHolder::SetValue(const std::string& name, const ConfHolder& from) {
  const VariableStore* source = from.Find(name);
  if (source == nullptr || Find(name) == nullptr) return false;
  _SetValue(name, source->value, source->type);
  FindMutable(name)->param = source->param;
  return true;
}

void ConfHolder::SetValuesFromSet(const ConfHolder& from, VarParam mask) {
  for (const auto& [name, source] : from.VarMap) {
    VariableStore* var = FindMutable(name);
    if (var == nullptr || (var->param & mask) == 0) continue;
    if (_SetValue(name, source.value, source.type)) var->param = source.param;
  }
}

bool ConfHolder::SetComment(const std::string& name, bool on) {
  VariableStore* var = FindMutable(name);
  if (var == nullptr) return false;
  if (on)
    var->param |= Commented;
  else
    var->param &= ~Commented;
  return true;
}

bool ConfHolder::AddStringToVector(const std::string& name, const std::string& item) {
  VariableStore* var = FindMutable(name);
  if (var == nullptr || KindOf(var->type) != StorageKind::List) return false;
  static_cast<StringList*>(var->value)->push_back(item);
  var->param &= ~Commented;
  return true;
}

bool ConfHolder::RemoveStringFromVector(const std::string& name, const std::string& item) {
  VariableStore* var = FindMutable(name);
  if (var == nullptr || KindOf(var->type) != StorageKind::List) return false;
  auto* list = static_cast<StringList*>(var->value);
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (*it == item) {
      list->erase(it);
      var->param &= ~Commented;
      return true;
    }
  }
  return false;
}

bool ConfHolder::IsPathExlude(const std::string& path) const {
  for (const std::string& prefix : ExcludePaths) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool ConfHolder::IsExtInFilesTypes(const std::string& ext) const {
  for (const std::string& mask : FilesTypes) {
    if (SharedParser::IsTemplateEqual(ext, mask, false)) return true;
  }
  return false;
}

ConfHolder& getMainConf() {
  // Function-local statics are constructed once, safely against concurrent first calls.
  static ConfHolder main_store;
  return main_store;
}
