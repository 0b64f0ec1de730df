// The fixed locations the product is installed to and works in. Nothing else in
// the code spells these paths out; the one exception is the help command, which is a
// translated message so that a catalogue can point it at pages in its language.
#pragma once

namespace kx {

// Interface descriptions and icon images.
inline constexpr const char* DataDir = "/usr/share/KorvexGUI_Unix";
// Message catalogues and the text domain bound to them.
inline constexpr const char* LocaleDir = "/usr/share/locale";
inline constexpr const char* TextDomain = "KorvexGUI_Unix";
// Working directory of the front-end and of the scanner it starts; relative object
// names are relative to it, and its entries are the default scan targets.
inline constexpr const char* WinDir = "/win/";
// The same directory named as a file (the target list's chooser proposes it).
inline constexpr const char* WinDirAsFile = "/win";
// Scanner, updater and their files.
inline constexpr const char* ScannerDir = "/opt/korvex";
inline constexpr const char* ScannerProgram = "/opt/korvex/korvex";
inline constexpr const char* UpdaterProgram = "/opt/korvex/updater";
inline constexpr const char* ScannerIniFile = "/etc/korvex/korvex32.ini";
inline constexpr const char* BasesDir = "/var/korvex/bases";
// ClamAV's official signature databases as the system's freshclam keeps them; the
// per-user bases link to them (read only, never written).
inline constexpr const char* ClamAVDatabaseDir = "/var/lib/clamav";

}  // namespace kx
