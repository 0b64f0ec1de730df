// The configuration store: a fixed, typed table of named settings variables.
// Every setting is read and changed by its name; the names are also the keys of
// the settings file. No GTK type appears here.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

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

  // The C++ type that stores a variable of kind K.
  template <VarType K>
  using StorageOf = std::conditional_t<
      K == Int, std::int32_t,
      std::conditional_t<K == Bool, bool, std::conditional_t<K == QuotedString || K == Word, std::string, StringList>>>;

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
  // another user's and must be neither read nor written: TreeEntryRefusal is not
  // empty.
  bool IsForeignTreeEntry(const std::string& path) const;
  // Why `path` (the tree or an entry in it) is refused, naming the tree, folder or
  // file on the way that is to blame ("PATH is not used: it REASON"); empty when it
  // is not. Wherever the tree lies, the tree and every entry on the way to `path`
  // must be this user's (or root's) and writable by nobody else, and so must what a
  // link among them leads to: a member of the user's group could otherwise choose
  // the settings, signatures or log of the user's next check. Without a home
  // directory the tree lies in /tmp, where any user can make it first or put a
  // symbolic link in its place: there links are refused too, and everything on the
  // way must be this user's own.
  std::string TreeEntryRefusal(const std::string& path) const;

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
  // The lines of the last read that could not be read and changed nothing, each as
  // "line N: TEXT" (TEXT cut after 80 bytes); the lines after them were read.
  const std::vector<std::string>& ReadProblems() const { return read_problems_; }

  std::string ScannerIniFileName;

 private:
  void InitVarList();
  // The storage of a variable whose type is of the same storage kind as `type`.
  const void* TypedStorage(const std::string& name, VarType type) const;
  // A variable of kind K can only be registered with storage of K's type.
  template <VarType K>
  void Register(const char* name, StorageOf<K>* storage, VarParam param) {
    static_assert(K >= Int && K <= WordList, "a variable is registered as one of the kinds it can be stored as");
    VarMap[name] = VariableStore{storage, K, param};
  }
  VariableStore* FindMutable(const std::string& name);

  VariableMap VarMap;
  std::vector<std::string> read_problems_;

  // One storage member per variable, of the type its kind stores.
#define KX_SETTING(name, kind, flags, ...) StorageOf<kind> name{};
#include "ConfHolderSettings.h"
#undef KX_SETTING
};

// The process-wide main store, built with the defaults on first use.
ConfHolder& getMainConf();
