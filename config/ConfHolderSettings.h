// Every setting of the configuration store, one row each:
//
//   KX_SETTING(name, kind, flags, default)
//
// `name` is the variable's name and its key in the settings file (written without
// an "UD_" prefix), `kind` its VarType, which fixes the C++ type of its storage,
// `flags` its section and markers (VarParam), and `default` the value the store
// starts with: an expression evaluated in the store's constructor in the order of
// the rows, so it may use the rows above it and the constructor's `home`,
// `scanner_dir` and `bases_dir`. The storage member, the default and the
// registration all follow from the row.
//
// Included, with KX_SETTING defined, where one of them is made; no include guard.

KX_SETTING(VERSION, Word, VersionSection, "2.1")
// The per-user tree first: the defaults below are made from it.
KX_SETTING(GUI_GUIBaseDir, QuotedString, GuiSection, home + "/.korvex/")
KX_SETTING(GUI_MyIniFileName, QuotedString, GuiSection, GUI_GUIBaseDir + "korvex.ini")
KX_SETTING(GUI_MyBasePath, QuotedString, GuiSection, GUI_GUIBaseDir + "local-bases")
KX_SETTING(GUI_TempPath, QuotedString, GuiSection, GUI_GUIBaseDir + "temp")
KX_SETTING(GUI_LogDir, QuotedString, GuiSection, GUI_GUIBaseDir + "logs/")
KX_SETTING(GUI_LocalUpdatePath, QuotedString, GuiSection, GUI_GUIBaseDir + "update")
KX_SETTING(GUI_LocalLibPath, QuotedString, GuiSection, GUI_GUIBaseDir + "local-lib")
KX_SETTING(UD_KvlFile, QuotedString, UpdaterSection, GUI_MyBasePath + "/update.kvl")
KX_SETTING(UD_CustomKvlFile, QuotedString, UpdaterSection, GUI_MyBasePath + "/custom.kvl")
KX_SETTING(UD_Section, Word, UpdaterSection, "Scanner")
KX_SETTING(UD_ProxyLogin, Word, UpdaterSection | OptionsGroup, {})
KX_SETTING(UD_ProxyPassword, Word, UpdaterSection | OptionsGroup, {})
KX_SETTING(UD_LogLevel, Word, UpdaterSection | AdvancedGroup, "Warning")
KX_SETTING(UD_LogFileName, QuotedString, UpdaterSection | AdvancedGroup, GUI_LogDir + "updater.log")
KX_SETTING(UD_Timeout, Int, UpdaterSection | AdvancedGroup, 30)
// The updater's bounds: the largest database in MiB, the longest download in seconds
// (0: 60 times UD_Timeout).
KX_SETTING(UD_MaxDatabaseSize, Int, UpdaterSection, 1024)
KX_SETTING(UD_MaxDownloadTime, Int, UpdaterSection, 0)
KX_SETTING(UD_CronSummary, Bool, UpdaterSection, false)
KX_SETTING(UD_SignedReader, QuotedString, UpdaterSection, scanner_dir + "/read_signed")
// Also registered as UD_ProgramPath: the updater runs from the scanner's directory.
KX_SETTING(GUI_ScannerPath, QuotedString, GuiSection | OptionsGroup, scanner_dir)
KX_SETTING(GUI_CheckMode, Word, GuiSection, "Full")
KX_SETTING(GUI_FastMode, Bool, GuiSection, false)
KX_SETTING(GUI_CurrentLng, QuotedString, GuiSection | OptionsGroup, {})
KX_SETTING(GUI_LngPath, QuotedString, GuiSection | OptionsGroup, scanner_dir + "/lng")
KX_SETTING(GUI_UpdaterPath, QuotedString, GuiSection | OptionsGroup, scanner_dir)
KX_SETTING(GUI_OrigVirusBase, QuotedList, GuiSection, StringList{bases_dir + "/*.vdb", bases_dir + "/*.VDB"})
KX_SETTING(GUI_OrigLibKxl, QuotedString, GuiSection, scanner_dir + "/lib/*.kxl")
KX_SETTING(GUI_OrigLibDll, QuotedString, GuiSection, scanner_dir + "/lib/*.dll")
KX_SETTING(GUI_OrigKvl, QuotedString, GuiSection, bases_dir + "/*.kvl")
KX_SETTING(GUI_MailCommands, QuotedList, GuiSection | OptionsGroup,
           StringList{"kmail %a -s %s --attach file:%f --composer", "balsa -m %a -a %f"})
KX_SETTING(GUI_BrowserCommands, QuotedList, GuiSection | OptionsGroup, StringList{"browser %u"})
KX_SETTING(GUI_ArchivatorCommands, QuotedList, GuiSection, StringList{"zip -P tulip %b/virus.zip %f"})
KX_SETTING(GUI_MainTabsPos, Int, GuiSection | OptionsGroup, 2)
KX_SETTING(GUI_ShowMenu, Bool, GuiSection | OptionsGroup, true)
KX_SETTING(GUI_ShowToolbar, Bool, GuiSection | OptionsGroup, true)
KX_SETTING(GUI_ShowStatusbar, Bool, GuiSection | OptionsGroup, true)
KX_SETTING(GUI_ShowTooltips, Bool, GuiSection | OptionsGroup, true)
KX_SETTING(GUI_AutoSaveSettingsAtExit, Bool, ExitGroup | GuiSection | OptionsGroup, true)
// Days a quarantined file and a run of the history are kept (0: for ever).
KX_SETTING(GUI_QuarantineDays, Int, GuiSection | OptionsGroup, 30)
KX_SETTING(GUI_HistoryDays, Int, GuiSection | OptionsGroup, 90)
KX_SETTING(GUI_AutoClearStatisticAtExit, Bool, ExitGroup | GuiSection | OptionsGroup, false)
KX_SETTING(GUI_ColorBackgroundTreeView, Word, GuiSection, "#dfdfdf")
KX_SETTING(GUI_ColorCursorTreeView, Word, GuiSection, "#abcdef")
KX_SETTING(GUI_ColorTextUnderCursorTreeView, Word, GuiSection, "#000000")
KX_SETTING(GUI_ColorTextTreeView, Word, GuiSection, "#000000")
KX_SETTING(GUI_ColorBackgroundCofigText, Word, GuiSection, "#e5e5e5")
KX_SETTING(GUI_ColorBackgroundUpdateText, Word, GuiSection, "#e5e5e5")
KX_SETTING(GUI_ColorForegroundUpdateText, Word, GuiSection, "#000000")
KX_SETTING(GUI_DefaultPaths, QuotedList, GuiSection, DefaultTargets())
KX_SETTING(GUI_ShowSplash, Bool, GuiSection | OptionsGroup, true)
KX_SETTING(GUI_MainWindowWidth, Int, GuiSection, 400)
KX_SETTING(GUI_MainWindowHeight, Int, GuiSection, 620)
KX_SETTING(GUI_DocPath, QuotedString, GuiSection, scanner_dir + "/doc/x/")
KX_SETTING(EnginePath, QuotedString, ScannerSection | AdvancedGroup, GUI_LocalLibPath + "/korvex32.dll")
KX_SETTING(VirusBase, QuotedList, ScannerSection | AdvancedGroup,
           StringList{GUI_MyBasePath + "/*.vdb", GUI_MyBasePath + "/*.VDB"})
KX_SETTING(UpdatePath, QuotedString, ScannerSection | AdvancedGroup, GUI_LocalUpdatePath)
KX_SETTING(TempPath, QuotedString, ScannerSection | AdvancedGroup, GUI_TempPath)
KX_SETTING(LngFileName, QuotedString, NoSave2 | ScannerSection | Commented, GUI_LocalLibPath + "/russian.kxl")
KX_SETTING(TotalVirusRecord, Int, ScannerSection | OptionsGroup, 0)
KX_SETTING(EngineVersion, QuotedString, ScannerSection | OptionsGroup, {})
KX_SETTING(ShellVersion, QuotedString, ScannerSection | OptionsGroup, {})
KX_SETTING(LastUpdate, QuotedString, ScannerSection | OptionsGroup, "unknown")
KX_SETTING(OutputMode, Word, ScannerSection, "Terminal")
KX_SETTING(HeuristicAnalysis, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(ScanPriority, Int, ScannerSection | AdvancedGroup | Commented, 0)
KX_SETTING(FilesTypes, WordList, ScannerSection | AdvancedGroup,
           StringList(std::begin(DefaultFilesTypes), std::end(DefaultFilesTypes)))
KX_SETTING(ScanFiles, Word, ScannerSection | AdvancedGroup, "All")
KX_SETTING(ScanSubDirectories, Bool, ScannerSection, true)
KX_SETTING(CheckPackedFiles, Bool, ScannerSection, true)
KX_SETTING(CheckArchives, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(CheckEMailFiles, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(ExcludePaths, QuotedList, ScannerSection | OptionsGroup, StringList{"/proc", "/sys", "/dev", GUI_GUIBaseDir})
KX_SETTING(FollowLinks, Bool, ScannerSection | AdvancedGroup, false)
KX_SETTING(RenameFilesTo, Word, ScannerSection | OptionsGroup, "#??")
KX_SETTING(EnableDeleteArchiveAction, Bool, ScannerSection | AdvancedGroup, false)
KX_SETTING(ConfineScanner, Bool, ScannerSection | AdvancedGroup, true)  // scans run in a confined process
KX_SETTING(InfectedFiles, Word, ScannerSection | OptionsGroup, "Report")
// Deletions (the window's Delete and the scanner's own during a cure) move the file
// into the user's quarantine instead, from which it can be restored.
KX_SETTING(Quarantine, Bool, ScannerSection | OptionsGroup, true)
KX_SETTING(QuarantinePath, QuotedString, ScannerSection, GUI_GUIBaseDir + "quarantine")
// The check's number in the quarantine's history, written for each run into the
// scanner's settings: the items it quarantines name it (0: none).
KX_SETTING(QuarantineRun, Int, ScannerSection, 0)
KX_SETTING(SuspiciousFiles, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(IncurableFiles, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionInfectedArchive, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionInfectedMail, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionInfectedContainer, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(LogFileName, QuotedString, ScannerSection | AdvancedGroup, GUI_LogDir + "scanner.log")
KX_SETTING(SyslogFacility, QuotedString, ScannerSection | AdvancedGroup | Commented, "Daemon")
KX_SETTING(SyslogPriority, QuotedString, ScannerSection | AdvancedGroup | Commented, "Info")
KX_SETTING(LimitLog, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(MaxLogSize, Int, ScannerSection | AdvancedGroup, 512)
KX_SETTING(LogScanned, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(LogPacked, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(LogArchived, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(LogTime, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(LogStatistics, Bool, ScannerSection | AdvancedGroup, true)
KX_SETTING(RecodeNonprintable, Bool, ScannerSection | AdvancedGroup, false)
KX_SETTING(RecodeMode, Word, ScannerSection | AdvancedGroup, "QuotedPrintable")
KX_SETTING(RecodeChar, QuotedString, ScannerSection | AdvancedGroup, "?")
KX_SETTING(MaxCompressionRatio, Int, ScannerSection | AdvancedGroup | Commented, 5000)
KX_SETTING(CompressionCheckThreshold, Int, ScannerSection | AdvancedGroup | Commented, 1024)
KX_SETTING(MaxFileSizeToExtract, Int, ScannerSection | AdvancedGroup, 500000)
KX_SETTING(MaxArchiveLevel, Int, ScannerSection | AdvancedGroup, 8)
// Appends the updater's report (given on standard input) to a file in the temp dir.
KX_SETTING(MailCommand, QuotedString, ScannerSection,
           std::string("/bin/echo ") + "***START NEW FILE***" + ">>" + GUI_TempPath + "/__temp_updater_info__.txt" +
               ";/bin/cat>>" + GUI_TempPath + "/__temp_updater_info__.txt")
KX_SETTING(ActionAdware, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionDialers, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionJokes, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionRiskware, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(ActionHacktools, Word, ScannerSection | OptionsGroup, "Report")
KX_SETTING(LogInfo, Bool, ScannerSection | NoSave, false)
// Minutes the scanner's resident engine stays loaded without a run; 0 for none.
KX_SETTING(ResidentEngineIdle, Int, ScannerSection | AdvancedGroup, 15)
