// The configuration store: a fixed, typed table of named settings variables.
// Every setting is read and changed by its name; the names are also the keys of
// the settings file. No GTK type appears here.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <string>

using StringList = std::deque<std::string>;

class ConfHolder {
 public:
  // Storage kind of a variable and its form in the settings file.
  enum VarType : std::int32_t {
    None = 0,
    Int = 1,             // std::int32_t
    Bool = 2,            // bool
    QuotedString = 3,    // std::string, written in double quotes
    QuotedList = 4,      // StringList, every item in double quotes
    Word = 5,            // std::string, written bare
    WordList = 6,        // StringList, items written bare
    QuotedListOpen = 7,  // a QuotedList met already in the file being read
    WordListOpen = 8,    // a WordList met already in the file being read
  };

  // Flag word of a variable: one section bit, plus markers.
  using VarParam = std::uint32_t;
  enum : VarParam {
    Commented = 0x001,  // not given a value since the last read of a file
    NoSave = 0x002,
    OptionsGroup = 0x004,
    AdvancedGroup = 0x008,
    GuiSection = 0x010,
    ScannerSection = 0x020,
    VersionSection = 0x040,
    NoSave2 = 0x080,
    ExitGroup = 0x100,
    UpdaterSection = 0x400,  // written without the "UD_" prefix of the name
  };

  // Sections chosen when writing a settings file.
  using ConfigPart = std::uint32_t;
  enum : ConfigPart {
    GuiPart = 0x01,
    ScannerPart = 0x04,
    DaemonPart = 0x08,
    VersionPart = 0x10,
    UpdaterPart = 0x20,
  };
  static constexpr ConfigPart AllParts = 0x37;

  struct VariableStore {
    void* value;  // points at a storage member of the store that owns the map
    VarType type;
    VarParam param;
  };
  using VariableMap = std::map<std::string, VariableStore>;

  ConfHolder();
  ConfHolder(const ConfHolder& other);
  ConfHolder& operator=(const ConfHolder& other);
  ~ConfHolder() = default;

  // Typed access, the way every caller reads and writes a variable. A name that is
  // not registered, or whose variable is of another kind, is refused: the getters
  // give `fallback` (the empty list, the empty string), the setters false.
  bool GetBool(const std::string& name, bool fallback = false) const;
  std::int32_t GetInt(const std::string& name, std::int32_t fallback = 0) const;
  std::string GetValueS(const std::string& name) const;
  const StringList& GetList(const std::string& name) const;
  bool SetBool(const std::string& name, bool value);
  bool SetInt(const std::string& name, std::int32_t value);
  bool SetValueS(const std::string& name, const std::string& value);
  bool SetList(const std::string& name, const StringList& items);

  // Untyped access by the storage behind a name. The caller must know the
  // variable's type from the table; prefer the typed accessors above.
  void* _GetValue(const std::string& name) const;
  bool GetComment(const std::string& name) const;
  VariableMap ConvertVarNamesToLowCase() const;

  // Writing. Every successful set clears the Commented bit.
  bool _SetValue(const std::string& name, const void* source, VarType type);
  bool SetValue(const std::string& name, const ConfHolder& from);
  void SetValuesFromSet(const ConfHolder& from, VarParam mask);
  bool SetComment(const std::string& name, bool on);
  bool AddStringToVector(const std::string& name, const std::string& item);
  bool RemoveStringFromVector(const std::string& name, const std::string& item);

  // Queries on list variables.
  bool IsPathExlude(const std::string& path) const;
  bool IsExtInFilesTypes(const std::string& ext) const;

  // Whether `path`, the per-user tree (GUI_GUIBaseDir) or an entry in it, may be
  // another user's and must be neither read nor written. Without a home directory
  // the tree lies in /tmp, where any user can make it first, or put a symbolic
  // link in its place or in place of the settings file. So in a directory that all
  // may write to, a tree that is not a directory of this user's, and an entry that
  // is a symbolic link or belongs to someone else, are refused. Elsewhere (in a
  // home) nothing is: links there are the user's own arrangement.
  bool IsForeignTreeEntry(const std::string& path) const;

  // The registration of one name (null when the name is not registered).
  const VariableStore* Find(const std::string& name) const;
  const VariableMap& Variables() const { return VarMap; }

  // Settings files.
  bool CreateIniFile(const std::string& file_name, ConfigPart parts) const;
  void WriteSettings(std::ostream& out, VarParam mask) const;
  bool ReadIniFile(const std::string& file_name);
  // The same for a settings file already read, as the scanner reads it.
  void ReadIniStream(std::istream& in);
  void ParserSettings(std::ifstream& in);

  // Loading the per-user settings at start-up, and the first start's import of the
  // scanner's own settings. Both may build the per-user tree, so they live in the
  // library kx_settings_load above kx_userdir; the scanner does not link them.
  bool SetAllVariablesFromIniFile(const char* file_name);
  bool CopyIniFileFromKorvexScanner();

  // Reads settings from any stream; ParserSettings is this on a file.
  void ParseSettingsStream(std::istream& in);

  std::string ScannerIniFileName;

 private:
  void InitVarList();
  // The storage of a variable whose type is of the same storage kind as `type`.
  const void* TypedStorage(const std::string& name, VarType type) const;
  void Register(const char* name, void* storage, VarType type, VarParam param);
  VariableStore* FindMutable(const std::string& name);

  VariableMap VarMap;

  // One storage member per variable. GUI_ScannerPath also serves UD_ProgramPath.
  std::string VERSION;
  std::string UD_KvlFile;
  std::string UD_CustomKvlFile;
  std::string UD_Section;
  std::string UD_ProxyLogin;
  std::string UD_ProxyPassword;
  std::string UD_LogLevel;
  std::string UD_LogFileName;
  std::int32_t UD_Timeout = 0;
  bool UD_CronSummary = false;
  std::string UD_SignedReader;
  std::string GUI_ScannerPath;
  std::string GUI_CheckMode;
  bool GUI_FastMode = false;
  std::string GUI_CurrentLng;
  std::string GUI_LngPath;
  std::string GUI_UpdaterPath;
  std::string GUI_GUIBaseDir;
  std::string GUI_MyIniFileName;
  std::string GUI_TempPath;
  std::string GUI_MyBasePath;
  StringList GUI_OrigVirusBase;
  std::string GUI_OrigLibDll;
  std::string GUI_OrigLibKxl;
  std::string GUI_OrigKvl;
  StringList GUI_MailCommands;
  StringList GUI_BrowserCommands;
  StringList GUI_ArchivatorCommands;
  std::int32_t GUI_MainTabsPos = 0;
  bool GUI_ShowMenu = false;
  bool GUI_ShowToolbar = false;
  bool GUI_ShowStatusbar = false;
  bool GUI_ShowTooltips = false;
  bool GUI_AutoSaveSettingsAtExit = false;
  bool GUI_AutoClearStatisticAtExit = false;
  std::string GUI_ColorBackgroundTreeView;
  std::string GUI_ColorCursorTreeView;
  std::string GUI_ColorTextUnderCursorTreeView;
  std::string GUI_ColorTextTreeView;
  std::string GUI_ColorBackgroundCofigText;
  std::string GUI_ColorBackgroundUpdateText;
  std::string GUI_ColorForegroundUpdateText;
  StringList GUI_DefaultPaths;
  bool GUI_ShowSplash = false;
  std::string GUI_LogDir;
  std::string GUI_LocalUpdatePath;
  std::string GUI_LocalLibPath;
  std::int32_t GUI_MainWindowWidth = 0;
  std::int32_t GUI_MainWindowHeight = 0;
  std::string GUI_DocPath;
  std::string EnginePath;
  StringList VirusBase;
  std::string UpdatePath;
  std::string TempPath;
  std::string LngFileName;
  std::string LastUpdate;
  std::string ShellVersion;
  std::string EngineVersion;
  std::int32_t TotalVirusRecord = 0;
  std::string OutputMode;
  bool HeuristicAnalysis = false;
  std::int32_t ScanPriority = 0;
  StringList FilesTypes;
  std::string ScanFiles;
  bool ScanSubDirectories = false;
  bool CheckPackedFiles = false;
  bool CheckArchives = false;
  bool CheckEMailFiles = false;
  StringList ExcludePaths;
  bool FollowLinks = false;
  std::string RenameFilesTo;
  bool EnableDeleteArchiveAction = false;
  std::string InfectedFiles;
  std::string SuspiciousFiles;
  std::string IncurableFiles;
  std::string ActionInfectedArchive;
  std::string ActionInfectedMail;
  std::string ActionInfectedContainer;
  std::string ActionAdware;
  std::string ActionDialers;
  std::string ActionJokes;
  std::string ActionRiskware;
  std::string ActionHacktools;
  std::string LogFileName;
  std::string SyslogFacility;
  std::string SyslogPriority;
  bool LimitLog = false;
  std::int32_t MaxLogSize = 0;
  bool LogScanned = false;
  bool LogPacked = false;
  bool LogArchived = false;
  bool LogTime = false;
  bool LogStatistics = false;
  bool RecodeNonprintable = false;
  std::string RecodeMode;
  std::string RecodeChar;
  std::int32_t MaxCompressionRatio = 0;
  std::int32_t CompressionCheckThreshold = 0;
  std::int32_t MaxFileSizeToExtract = 0;
  std::int32_t MaxArchiveLevel = 0;
  std::string MailCommand;
  bool LogInfo = false;
  // Minutes the scanner's resident engine stays loaded without a run; 0 for none.
  std::int32_t ResidentEngineIdle = 0;
};

// The process-wide main store, built with the defaults on first use.
ConfHolder& getMainConf();
