/*
 * Implements the settings store as a name-keyed map whose entries point at this object's own
 * storage members. The constructor registers every row of the settings table and then evaluates
 * the defaults in row order. Every read and write goes by name through the map, and the typed
 * accessors refuse a type whose storage kind differs from the registered one. Each successful
 * `_SetValue` clears the `Commented` bit. Copying registers a fresh map over the new object's
 * members before values are copied by name. List settings back the exclusion and file-type
 * queries, and `TreeEntryRefusal` walks the per-user tree checking owners.
 */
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
#include "FileTrust.h"
#include "SharedParser.h"
#include "SystemPaths.h"

namespace {

// Default masks of the `FilesTypes` word list, copied in this order and matched against an
// extension by `IsExtInFilesTypes`.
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

  // `sysconf` gives -1 when it has no suggestion, hence the 16384-byte fallback. On `ERANGE` the
  // buffer doubles (16384, 32768, …) and stops growing once it reaches 1 MiB.
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry;
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // Only an absolute home directory is accepted; a missing or relative `pw_dir` falls through to
  // "/tmp/".
  if (error == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return found->pw_dir;
  return "/tmp/";
}

// `path` with each run of slashes made one, and without a slash at its end.
std::string WithSingleSlashes(const std::string& path) {
  // For example, "//tmp//x/" becomes "/tmp/x", while "/" stays "/" because the trailing slash is
  // dropped only when more remains.
  std::string result;
  for (char c : path)
    if (c != '/' || result.empty() || result.back() != '/') result += c;
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

// The entries of the working directory, newest-read first; on a desktop without
// one, the user's home folder, so that the first Start checks something of theirs.
StringList DefaultTargets() {
  StringList entries;
  // Any `opendir` failure other than `ENOENT` leaves the list empty. `push_front` reverses
  // `readdir`'s order, and the dot test also drops "." and "..".
  DIR* dir = opendir(kx::WinDir);
  if (dir == nullptr) {
    if (errno == ENOENT) entries.push_back(WithSingleSlashes(HomeDirectory()));
    return entries;
  }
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

// The Open variants share the list storage kind, so they refer to the same `StringList` member as
// their closed forms.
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

// `InitVarList` runs first so the map points at this object's members before the defaults fill
// them. `home`, `scanner_dir` and `bases_dir` are the locals the rows' default expressions use.
ConfHolder::ConfHolder() {
  InitVarList();
  ScannerIniFileName = kx::ScannerIniFile;
  const std::string home = HomeDirectory();
  const std::string scanner_dir = kx::ScannerDir;
  const std::string bases_dir = kx::BasesDir;
#define KX_SETTING(name, kind, flags, ...) name = __VA_ARGS__;
#include "ConfHolderSettings.h"
#undef KX_SETTING
}

// The map cannot be copied from `other`, since its pointers lead into `other`'s members. This
// object registers its own map, and assignment then copies the values.
ConfHolder::ConfHolder(const ConfHolder& other) {
  InitVarList();
  ScannerIniFileName = other.ScannerIniFileName;
  *this = other;
}

// Values go through `_SetValue`, so they land in this object's storage. Flags are copied only for
// names whose value was set.
ConfHolder& ConfHolder::operator=(const ConfHolder& other) {
  if (&other == this) return *this;
  ScannerIniFileName = other.ScannerIniFileName;
  for (const auto& [name, var] : other.VarMap) {
    if (_SetValue(name, var.value, var.type)) VarMap[name].param = var.param;
  }
  return *this;
}

void ConfHolder::InitVarList() {
#define KX_SETTING(name, kind, flags, ...) Register<kind>(#name, &name, flags);
#include "ConfHolderSettings.h"
#undef KX_SETTING
  // A second name over `GUI_ScannerPath`'s storage: writing either changes both values, but each
  // name keeps its own flags.
  Register<QuotedString>("UD_ProgramPath", &GUI_ScannerPath, UpdaterSection);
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

// Kinds, not exact types, are compared: `GetValueS` reads a `Word` variable and `GetList` a
// `WordList`.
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
  // A static empty list keeps the returned reference valid when the name is refused.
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

// The copies still point into this object's storage. Names that differ only in case collapse to
// one key, and the later one in the map's order wins.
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
  // Only `Int` to `WordList` are accepted as a source type; `None` and the Open variants are
  // refused.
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
  // A value given in code counts as set, just as one read from a file does.
  var->param &= ~Commented;
  return true;
}

bool ConfHolder::SetValueS(const std::string& name, const std::string& value) {
  return _SetValue(name, &value, QuotedString);
}

// After the value, the source's flags replace this variable's, so a `Commented` source leaves the
// target commented again.
bool ConfHolder::SetValue(const std::string& name, const ConfHolder& from) {
  const VariableStore* source = from.Find(name);
  if (source == nullptr || Find(name) == nullptr) return false;
  _SetValue(name, source->value, source->type);
  FindMutable(name)->param = source->param;
  return true;
}

// The mask is tested against this store's flags, not the source's. Names registered only in `from`
// are skipped.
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

// No duplicate check: adding an item already present appends a second copy.
bool ConfHolder::AddStringToVector(const std::string& name, const std::string& item) {
  VariableStore* var = FindMutable(name);
  if (var == nullptr || KindOf(var->type) != StorageKind::List) return false;
  static_cast<StringList*>(var->value)->push_back(item);
  var->param &= ~Commented;
  return true;
}

// Only the first equal item is removed. Nothing found returns false and leaves the `Commented` bit
// as it was.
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

bool ConfHolder::IsForeignTreeEntry(const std::string& path) const { return !TreeEntryRefusal(path).empty(); }

std::string ConfHolder::TreeEntryRefusal(const std::string& path) const {
  const std::string tree = WithSingleSlashes(GUI_GUIBaseDir);
  const std::string entry = WithSingleSlashes(path);
  // An empty tree setting, a tree of "/" or a path outside the tree gives no refusal.
  if (tree.empty() || tree == "/" || entry.compare(0, tree.size(), tree) != 0) return std::string();
  if (entry.size() > tree.size() && entry[tree.size()] != '/') return std::string();  // "/tmp/.korvexes" is not in it

  // Where anybody may create entries (a directory all may write to, such as /tmp)
  // the tree and what is in it must be this user's own, links included. In a home,
  // links are the user's own arrangement, but whatever is on the way must still be
  // the user's (or root's) and writable by nobody else.
  struct stat st;
  // The tree counts as shared when its parent directory can be written by any user.
  const bool shared = stat(kx::DirName(tree).c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
  const uid_t me = geteuid();
  // For tree "/tmp/.korvex" and entry "/tmp/.korvex/logs/a.log", the steps are "/tmp/.korvex",
  // "/tmp/.korvex/logs" and "/tmp/.korvex/logs/a.log", checked in that order.
  std::vector<std::string> on_the_way = {tree};
  for (std::size_t slash = entry.find('/', tree.size() + 1); slash != std::string::npos;
       slash = entry.find('/', slash + 1))
    on_the_way.push_back(entry.substr(0, slash));
  if (entry.size() > tree.size()) on_the_way.push_back(entry);
  for (const std::string& step : on_the_way) {
    // `lstat` judges a link itself, not its target. The first step that does not exist ends the
    // walk with no refusal, since nothing below it can exist either.
    if (lstat(step.c_str(), &st) != 0) return std::string();  // nothing there yet
    if (shared && S_ISLNK(st.st_mode)) return step + " is not used: it is a symbolic link";
    if (shared && st.st_uid != me) return kx::RefusalText(step, kx::Distrust::OtherOwner);
    if (shared && step == tree && !S_ISDIR(st.st_mode)) return step + " is not used: it is not a directory";
    // In every location each step must also pass `kx::DistrustOf`. An empty text from
    // `RefusalText` lets the walk go on to the next step.
    const std::string refusal = kx::RefusalText(step, kx::DistrustOf(step));
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

// This is a plain prefix test: "/proc" also excludes "/procfs", and an empty item excludes every
// path.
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

// The first call builds the store, so `HomeDirectory` and `DefaultTargets` run at that moment.
ConfHolder& getMainConf() {
  // Function-local statics are constructed once, safely against concurrent first calls.
  static ConfHolder main_store;
  return main_store;
}
