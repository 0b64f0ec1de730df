#include "ConfHolder.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "FileNames.h"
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

// The user's home: HOME, or else the home directory of the user's password entry.
// Only a user with neither gets "/tmp/", where the tree may have been made by
// someone else first (ConfHolder::IsForeignTreeEntry guards against that).
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;

  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry;
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (error == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return found->pw_dir;
  return "/tmp/";
}

// `path` with each run of slashes made one, and without a slash at its end.
std::string WithSingleSlashes(const std::string& path) {
  std::string result;
  for (char c : path)
    if (c != '/' || result.empty() || result.back() != '/') result += c;
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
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
  const std::string scanner_dir = kx::ScannerDir;
  const std::string bases_dir = kx::BasesDir;
  GUI_ScannerPath = scanner_dir;
  UD_SignedReader = scanner_dir + "/read_signed";
  GUI_CheckMode = "Full";
  GUI_FastMode = false;
  GUI_LngPath = scanner_dir + "/lng";
  GUI_UpdaterPath = scanner_dir;
  GUI_OrigVirusBase = {bases_dir + "/*.vdb", bases_dir + "/*.VDB"};
  GUI_OrigLibKxl = scanner_dir + "/lib/*.kxl";
  GUI_OrigLibDll = scanner_dir + "/lib/*.dll";
  GUI_OrigKvl = bases_dir + "/*.kvl";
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
  GUI_DocPath = scanner_dir + "/doc/x/";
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
  ResidentEngineIdle = 15;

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
  KX_REG(VERSION, Word, VersionSection);
  KX_REG(UD_KvlFile, QuotedString, UpdaterSection);
  KX_REG(UD_CustomKvlFile, QuotedString, UpdaterSection);
  KX_REG(UD_Section, Word, UpdaterSection);
  KX_REG(UD_ProxyLogin, Word, UpdaterSection | OptionsGroup);
  KX_REG(UD_ProxyPassword, Word, UpdaterSection | OptionsGroup);
  KX_REG(UD_LogLevel, Word, UpdaterSection | AdvancedGroup);
  KX_REG(UD_LogFileName, QuotedString, UpdaterSection | AdvancedGroup);
  KX_REG(UD_Timeout, Int, UpdaterSection | AdvancedGroup);
  KX_REG(UD_CronSummary, Bool, UpdaterSection);
  Register("UD_ProgramPath", &GUI_ScannerPath, QuotedString, UpdaterSection);
  KX_REG(UD_SignedReader, QuotedString, UpdaterSection);
  KX_REG(GUI_ScannerPath, QuotedString, GuiSection | OptionsGroup);
  KX_REG(GUI_CheckMode, Word, GuiSection);
  KX_REG(GUI_FastMode, Bool, GuiSection);
  KX_REG(GUI_CurrentLng, QuotedString, GuiSection | OptionsGroup);
  KX_REG(GUI_LngPath, QuotedString, GuiSection | OptionsGroup);
  KX_REG(GUI_UpdaterPath, QuotedString, GuiSection | OptionsGroup);
  KX_REG(GUI_OrigVirusBase, QuotedList, GuiSection);
  KX_REG(GUI_OrigLibKxl, QuotedString, GuiSection);
  KX_REG(GUI_OrigLibDll, QuotedString, GuiSection);
  KX_REG(GUI_OrigKvl, QuotedString, GuiSection);
  KX_REG(GUI_MailCommands, QuotedList, GuiSection | OptionsGroup);
  KX_REG(GUI_BrowserCommands, QuotedList, GuiSection | OptionsGroup);
  KX_REG(GUI_ArchivatorCommands, QuotedList, GuiSection);
  KX_REG(GUI_GUIBaseDir, QuotedString, GuiSection);
  KX_REG(GUI_MyIniFileName, QuotedString, GuiSection);
  KX_REG(GUI_TempPath, QuotedString, GuiSection);
  KX_REG(GUI_MyBasePath, QuotedString, GuiSection);
  KX_REG(GUI_MainTabsPos, Int, GuiSection | OptionsGroup);
  KX_REG(GUI_ShowMenu, Bool, GuiSection | OptionsGroup);
  KX_REG(GUI_ShowToolbar, Bool, GuiSection | OptionsGroup);
  KX_REG(GUI_ShowStatusbar, Bool, GuiSection | OptionsGroup);
  KX_REG(GUI_ShowTooltips, Bool, GuiSection | OptionsGroup);
  KX_REG(GUI_AutoSaveSettingsAtExit, Bool, ExitGroup | GuiSection | OptionsGroup);
  KX_REG(GUI_AutoClearStatisticAtExit, Bool, ExitGroup | GuiSection | OptionsGroup);
  KX_REG(GUI_ColorBackgroundTreeView, Word, GuiSection);
  KX_REG(GUI_ColorCursorTreeView, Word, GuiSection);
  KX_REG(GUI_ColorTextUnderCursorTreeView, Word, GuiSection);
  KX_REG(GUI_ColorTextTreeView, Word, GuiSection);
  KX_REG(GUI_ColorBackgroundCofigText, Word, GuiSection);
  KX_REG(GUI_ColorBackgroundUpdateText, Word, GuiSection);
  KX_REG(GUI_ColorForegroundUpdateText, Word, GuiSection);
  KX_REG(GUI_DefaultPaths, QuotedList, GuiSection);
  KX_REG(GUI_ShowSplash, Bool, GuiSection | OptionsGroup);
  KX_REG(GUI_LogDir, QuotedString, GuiSection);
  KX_REG(GUI_LocalUpdatePath, QuotedString, GuiSection);
  KX_REG(GUI_LocalLibPath, QuotedString, GuiSection);
  KX_REG(GUI_MainWindowWidth, Int, GuiSection);
  KX_REG(GUI_MainWindowHeight, Int, GuiSection);
  KX_REG(GUI_DocPath, QuotedString, GuiSection);
  KX_REG(EnginePath, QuotedString, ScannerSection | AdvancedGroup);
  KX_REG(VirusBase, QuotedList, ScannerSection | AdvancedGroup);
  KX_REG(UpdatePath, QuotedString, ScannerSection | AdvancedGroup);
  KX_REG(TempPath, QuotedString, ScannerSection | AdvancedGroup);
  KX_REG(LngFileName, QuotedString, NoSave2 | ScannerSection | Commented);
  KX_REG(TotalVirusRecord, Int, ScannerSection | OptionsGroup);
  KX_REG(EngineVersion, QuotedString, ScannerSection | OptionsGroup);
  KX_REG(ShellVersion, QuotedString, ScannerSection | OptionsGroup);
  KX_REG(LastUpdate, QuotedString, ScannerSection | OptionsGroup);
  KX_REG(OutputMode, Word, ScannerSection);
  KX_REG(HeuristicAnalysis, Bool, ScannerSection | AdvancedGroup);
  KX_REG(ScanPriority, Int, ScannerSection | AdvancedGroup | Commented);
  KX_REG(FilesTypes, WordList, ScannerSection | AdvancedGroup);
  KX_REG(ScanFiles, Word, ScannerSection | AdvancedGroup);
  KX_REG(ScanSubDirectories, Bool, ScannerSection);
  KX_REG(CheckPackedFiles, Bool, ScannerSection);
  KX_REG(CheckArchives, Bool, ScannerSection | AdvancedGroup);
  KX_REG(CheckEMailFiles, Bool, ScannerSection | AdvancedGroup);
  KX_REG(ExcludePaths, QuotedList, ScannerSection | OptionsGroup);
  KX_REG(FollowLinks, Bool, ScannerSection | AdvancedGroup);
  KX_REG(RenameFilesTo, Word, ScannerSection | OptionsGroup);
  KX_REG(EnableDeleteArchiveAction, Bool, ScannerSection | AdvancedGroup);
  KX_REG(InfectedFiles, Word, ScannerSection | OptionsGroup);
  KX_REG(SuspiciousFiles, Word, ScannerSection | OptionsGroup);
  KX_REG(IncurableFiles, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionInfectedArchive, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionInfectedMail, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionInfectedContainer, Word, ScannerSection | OptionsGroup);
  KX_REG(LogFileName, QuotedString, ScannerSection | AdvancedGroup);
  KX_REG(SyslogFacility, QuotedString, ScannerSection | AdvancedGroup | Commented);
  KX_REG(SyslogPriority, QuotedString, ScannerSection | AdvancedGroup | Commented);
  KX_REG(LimitLog, Bool, ScannerSection | AdvancedGroup);
  KX_REG(MaxLogSize, Int, ScannerSection | AdvancedGroup);
  KX_REG(LogScanned, Bool, ScannerSection | AdvancedGroup);
  KX_REG(LogPacked, Bool, ScannerSection | AdvancedGroup);
  KX_REG(LogArchived, Bool, ScannerSection | AdvancedGroup);
  KX_REG(LogTime, Bool, ScannerSection | AdvancedGroup);
  KX_REG(LogStatistics, Bool, ScannerSection | AdvancedGroup);
  KX_REG(RecodeNonprintable, Bool, ScannerSection | AdvancedGroup);
  KX_REG(RecodeMode, Word, ScannerSection | AdvancedGroup);
  KX_REG(RecodeChar, QuotedString, ScannerSection | AdvancedGroup);
  KX_REG(MaxCompressionRatio, Int, ScannerSection | AdvancedGroup | Commented);
  KX_REG(CompressionCheckThreshold, Int, ScannerSection | AdvancedGroup | Commented);
  KX_REG(MaxFileSizeToExtract, Int, ScannerSection | AdvancedGroup);
  KX_REG(MaxArchiveLevel, Int, ScannerSection | AdvancedGroup);
  KX_REG(MailCommand, QuotedString, ScannerSection);
  KX_REG(ActionAdware, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionDialers, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionJokes, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionRiskware, Word, ScannerSection | OptionsGroup);
  KX_REG(ActionHacktools, Word, ScannerSection | OptionsGroup);
  KX_REG(LogInfo, Bool, ScannerSection | NoSave);
  KX_REG(ResidentEngineIdle, Int, ScannerSection | AdvancedGroup);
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

const void* ConfHolder::TypedStorage(const std::string& name, VarType type) const {
  const VariableStore* var = Find(name);
  return var != nullptr && KindOf(var->type) == KindOf(type) ? var->value : nullptr;
}

bool ConfHolder::GetBool(const std::string& name, bool fallback) const {
  const void* value = TypedStorage(name, Bool);
  return value != nullptr ? *static_cast<const bool*>(value) : fallback;
}

std::int32_t ConfHolder::GetInt(const std::string& name, std::int32_t fallback) const {
  const void* value = TypedStorage(name, Int);
  return value != nullptr ? *static_cast<const std::int32_t*>(value) : fallback;
}

std::string ConfHolder::GetValueS(const std::string& name) const {
  const void* value = TypedStorage(name, QuotedString);
  return value != nullptr ? *static_cast<const std::string*>(value) : std::string();
}

const StringList& ConfHolder::GetList(const std::string& name) const {
  static const StringList no_items;
  const void* value = TypedStorage(name, QuotedList);
  return value != nullptr ? *static_cast<const StringList*>(value) : no_items;
}

bool ConfHolder::SetBool(const std::string& name, bool value) { return _SetValue(name, &value, Bool); }

bool ConfHolder::SetInt(const std::string& name, std::int32_t value) { return _SetValue(name, &value, Int); }

bool ConfHolder::SetList(const std::string& name, const StringList& items) {
  return _SetValue(name, &items, QuotedList);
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

bool ConfHolder::IsForeignTreeEntry(const std::string& path) const {
  const std::string tree = WithSingleSlashes(GUI_GUIBaseDir);
  const std::string entry = WithSingleSlashes(path);
  if (tree.empty() || tree == "/" || entry.compare(0, tree.size(), tree) != 0) return false;
  if (entry.size() > tree.size() && entry[tree.size()] != '/') return false;  // "/tmp/.korvexes" is not in it

  // A tree in a home is the user's to arrange, links included. Only where anybody
  // may create entries (a directory all may write to, such as /tmp) can it be a trap.
  struct stat st;
  if (stat(kx::DirName(tree).c_str(), &st) != 0 || (st.st_mode & S_IWOTH) == 0) return false;

  const uid_t me = geteuid();
  if (lstat(tree.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != me)) return true;
  if (entry.size() == tree.size()) return false;
  return lstat(entry.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || st.st_uid != me);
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
