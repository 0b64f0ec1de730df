// The settings file: writing a store out and reading one back in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "ConfHolder.h"
#include "FileIO.h"
#include "FileNames.h"
#include "SharedParser.h"

namespace {

const char kTitleLine[] = "; Korvex(R) Unix GUI scanner configuration file";
const char kRuleLine[] = ";-------------------------------------------------------";
// A line holds at most this many characters; the rest of a longer one is dropped.
constexpr std::streamsize kMaxLine = 65534;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool HasPrefix(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// The format has no escape for a line break: one inside a value would end the line
// early and let the rest of the value be read as lines of their own.
std::string OnOneLine(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

void WriteList(std::ostream& out, const StringList& items, bool quoted) {
  bool first = true;
  for (const std::string& item : items) {
    if (!first) out << ", ";
    first = false;
    if (quoted)
      SharedParser::SaveExtString(out, OnOneLine(item));
    else
      out << OnOneLine(item);
  }
}

bool ParseInt(const std::string& word, std::int32_t* value) {
  std::string::size_type pos = 0;
  bool negative = false;
  if (pos < word.size() && (word[pos] == '-' || word[pos] == '+')) negative = word[pos++] == '-';
  if (pos == word.size()) return false;
  long long number = 0;
  for (; pos < word.size(); ++pos) {
    if (word[pos] < '0' || word[pos] > '9') return false;
    number = number * 10 + (word[pos] - '0');
    if (number > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(number);
  return true;
}

// The items of one line of a list variable, appended to `list`.
void ReadListItems(std::istream& words, StringList& list, bool quoted) {
  std::string word;
  if (!(words >> word) || word == "=") return;
  auto add = [&](const std::string& piece) {
    if (!quoted) {
      list.push_back(piece);
      return;
    }
    // An empty piece is what is left of the separator after a quoted item with
    // blanks. Handing it to the quoted-string reader would make that reader take
    // the next word whole, commas and following items included, and a list such
    // as "/proc", "/my dir", "/sys" would not read back; the next word is cut at
    // its commas like any other instead.
    if (piece.empty()) return;
    std::string item;
    if (SharedParser::ParseExtString(words, &item, piece)) list.push_back(item);
  };
  do {
    std::string::size_type start = 0;
    for (std::string::size_type comma = word.find(','); comma != std::string::npos; comma = word.find(',', start)) {
      add(word.substr(start, comma - start));
      start = comma + 1;
    }
    if (start < word.size()) add(word.substr(start));
  } while (words >> word);
}

// --- Writing a file without ever leaving a half-written one behind ---------------

// The file that writing to `path` would reach: symbolic links are followed to their
// final target, which need not exist yet. Empty for a loop of links.
std::string FinalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::string();
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : kx::DirName(path) + "/" + next;
  }
  return std::string();
}

// Replaces the file `name` by `text`, readable by its owner only. The text goes to a
// temporary file beside the target, is flushed to disk and then renamed over it, so
// a full disk, a crash or a kill leaves the previous file as it was.
bool ReplaceFile(const std::string& name, const std::string& text) {
  const std::string target = FinalTarget(name);
  if (target.empty()) return false;

  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return false;
    // A device or a pipe (such as /dev/stdout) cannot be replaced, only written to.
    const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = kx::WriteAll(fd, text);
    return close(fd) == 0 && written;
  }

  const std::string dir = kx::DirName(target);
  std::string temp = dir + "/." + kx::BaseName(target).substr(0, 200) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && kx::WriteAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), target.c_str()) == 0) {
    // The rename itself becomes durable with the directory.
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      fsync(dir_fd);
      close(dir_fd);
    }
    return true;
  }
  unlink(temp.c_str());
  return false;
}

}  // namespace

void ConfHolder::WriteSettings(std::ostream& out, VarParam mask) const {
  for (const auto& [name, var] : VarMap) {
    if ((var.param & mask) == 0 || (var.param & (NoSave | NoSave2)) != 0) continue;
    out << (HasPrefix(name, "UD_") ? name.substr(3) : name) << " = ";
    switch (var.type) {
      case Int: out << *static_cast<const std::int32_t*>(var.value); break;
      case Bool: out << (*static_cast<const bool*>(var.value) ? "Yes" : "No"); break;
      case QuotedString: SharedParser::SaveExtString(out, OnOneLine(*static_cast<const std::string*>(var.value))); break;
      case Word: out << OnOneLine(*static_cast<const std::string*>(var.value)); break;
      case QuotedList:
      case QuotedListOpen: WriteList(out, *static_cast<const StringList*>(var.value), true); break;
      case WordList:
      case WordListOpen: WriteList(out, *static_cast<const StringList*>(var.value), false); break;
      default: break;
    }
    out << '\n';
  }
}

bool ConfHolder::CreateIniFile(const std::string& file_name, ConfigPart parts) const {
  std::ostringstream text;
  text << kTitleLine << "\n\n" << kRuleLine << '\n';
  if (parts & VersionPart) {
    text << "[Version]\n";
    WriteSettings(text, VersionSection);
    text << kRuleLine << '\n';
  }
  if (parts & GuiPart) {
    text << "[GUI]\n";
    WriteSettings(text, GuiSection);
    text << kRuleLine << '\n';
  }
  if (parts & (ScannerPart | DaemonPart)) {
    text << ((parts & DaemonPart) ? "[Daemon]\n" : "[Scanner]\n");
    WriteSettings(text, ScannerSection);
    text << kRuleLine << '\n';
  }
  if (parts & UpdaterPart) {
    text << "[Updater]\n";
    WriteSettings(text, UpdaterSection);
  }
  return ReplaceFile(file_name, text.str());
}

void ConfHolder::ParseSettingsStream(std::istream& in) {
  for (auto& entry : VarMap)
    if (entry.second.param & ScannerSection) entry.second.param |= Commented;

  // Names in the file match without regard to case. A list met for the first time
  // in this read is emptied; further lines of the same name add to it.
  struct Target {
    VariableStore* var;
    bool open;
  };
  std::map<std::string, Target> by_name;
  for (auto& [name, var] : VarMap) by_name[Lower(name)] = Target{&var, false};

  bool in_known_section = false;
  bool in_updater = false;
  std::vector<char> buffer(kMaxLine + 1);
  while (!in.fail() && !in.bad()) {
    in.getline(buffer.data(), kMaxLine + 1);
    if (in.gcount() == 0 && in.fail()) break;
    if (in.fail() && !in.bad() && !in.eof()) {
      // The line did not fit: its beginning is read, the rest of it is skipped and
      // reading goes on with the next line, so later settings are not lost.
      in.clear();
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      std::cerr << "Settings line longer than " << kMaxLine << " characters cut short" << std::endl;
    }
    // Text after a NUL byte is not part of the line.
    const std::string line(buffer.data());

    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const bool updater_header = line.find("[Updater]") != std::string::npos;
    if (updater_header || line.find("[GUI]") != std::string::npos || line.find("[Scanner]") != std::string::npos ||
        line.find("[Version]") != std::string::npos) {
      in_known_section = true;
      in_updater = updater_header;
      continue;
    }
    if (line.find('[') != std::string::npos && line.find(']') != std::string::npos) {
      in_known_section = in_updater = false;
      continue;
    }
    if (!in_known_section) continue;

    std::istringstream words(line);
    std::string name;
    if (!(words >> name)) continue;
    if (in_updater) name = "UD_" + name;
    const auto found = by_name.find(Lower(name));
    if (found == by_name.end()) continue;
    Target& target = found->second;
    VariableStore& var = *target.var;
    std::string separator;
    words >> separator;

    std::string word;
    switch (var.type) {
      case Int: {
        std::int32_t number;
        if (words >> word && ParseInt(word, &number)) *static_cast<std::int32_t*>(var.value) = number;
        break;
      }
      case Bool:
        if (words >> word) {
          if (Lower(word) == "yes")
            *static_cast<bool*>(var.value) = true;
          else if (Lower(word) == "no")
            *static_cast<bool*>(var.value) = false;
        }
        break;
      case QuotedString:
        if (words >> word) {
          if (word[0] == '"') {
            std::string text;
            // An unreadable quoted string leaves the variable untouched, flag included.
            if (!SharedParser::ParseExtString(words, &text, word)) continue;
            *static_cast<std::string*>(var.value) = text;
          } else {
            *static_cast<std::string*>(var.value) = word;
          }
        }
        break;
      case Word:
        if (words >> word) *static_cast<std::string*>(var.value) = word;
        break;
      case QuotedList:
      case WordList:
      case QuotedListOpen:
      case WordListOpen: {
        auto& list = *static_cast<StringList*>(var.value);
        if (!target.open) {
          list.clear();
          target.open = true;
        }
        ReadListItems(words, list, var.type == QuotedList || var.type == QuotedListOpen);
        break;
      }
      default:
        break;
    }
    var.param &= ~Commented;
  }
}

void ConfHolder::ParserSettings(std::ifstream& in) { ParseSettingsStream(in); }

bool ConfHolder::ReadIniFile(const std::string& file_name) {
  // A directory opens, but reads as nothing; it is no settings file.
  struct stat st;
  if (stat(file_name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  std::ifstream in(file_name, std::ios::binary);
  if (!in.is_open()) return false;
  ReadIniStream(in);
  return true;
}

void ConfHolder::ReadIniStream(std::istream& in) {
  ParseSettingsStream(in);

  // The scanner output parser relies on these.
  SetValueS("OutputMode", "Terminal");
  SetBool("CheckPackedFiles", true);
  SetValueS("UD_Section", "Scanner");
  for (const char* name : {"LogScanned", "LogPacked", "LogArchived", "LogTime", "LogStatistics"}) SetBool(name, true);
  SetBool("UD_CronSummary", false);
  SetBool("RecodeNonprintable", false);
}
