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

// What a settings line opens: nothing (a variable line or other text), one of the
// sections read here, the updater's section, or a section of no interest.
enum class SectionHeader { None, Known, Updater, Other };

SectionHeader SectionHeaderOf(const std::string& line) {
  // Brackets after the first "=" belong to a value (a target such as
  // "/win/photos [2023]"): that line sets its variable and opens no section, or every
  // setting after it would be lost on the next start.
  const std::size_t bracket = line.find('[');
  const std::size_t assignment = line.find('=');
  if (bracket == std::string::npos || (assignment != std::string::npos && bracket > assignment))
    return SectionHeader::None;
  if (line.find("[Updater]") != std::string::npos) return SectionHeader::Updater;
  for (const char* known : {"[GUI]", "[Scanner]", "[Version]"})
    if (line.find(known) != std::string::npos) return SectionHeader::Known;
  return line.find(']') != std::string::npos ? SectionHeader::Other : SectionHeader::None;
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

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The items of one line of a quoted list, as the writer puts them: each in double
// quotes, with a backslash before every quote it holds, and ", " between them.
// Commas and blanks inside the quotes belong to the item, so an item is taken up
// to its closing quote before the line is split any further.
//
// Finding that closing quote takes care in one case. A bare quote, one with no
// backslash before it, is always an item's opening or closing quote, since the
// writer puts a backslash before every quote inside an item. But an item that ends with a
// backslash ends in `\"`, just like an escaped quote inside an item. Such a quote
// closes the item only when the rest of the line then reads as whole items up to
// its end; of the ways of reading a line the writer wrote only one does, so every
// list reads back as it was written.
class QuotedListLine {
 public:
  explicit QuotedListLine(const std::string& line) : line_(line), completes_(line.size(), false) {
    // From the end, so that every later item is known when an earlier one is tried.
    for (std::size_t pos = line_.size(); pos-- > 0;)
      if (IsBareQuote(pos)) completes_[pos] = ClosingQuote(pos, true) != std::string::npos;
  }

  void AddItemsTo(StringList& list) const {
    // The separator twice ("Name = = ...") gives no items.
    std::size_t pos = 0;
    while (pos < line_.size() && IsBlank(line_[pos])) ++pos;
    if (line_.compare(pos, 1, "=") == 0 && (pos + 1 == line_.size() || IsBlank(line_[pos + 1]))) return;

    while (pos < line_.size()) {
      // Blanks and commas between items; an empty piece between two commas is no item.
      if (IsBlank(line_[pos]) || line_[pos] == ',') {
        ++pos;
        continue;
      }
      if (line_[pos] == '"') {
        const std::size_t close = ClosingQuote(pos, false);
        if (close != std::string::npos) {
          list.push_back(Unescape(pos + 1, close));
          pos = close + 1;
          continue;
        }
        // No closing quote on the line: read as a quoted string without one is,
        // taking the rest of the line when there is more than one word.
        std::istringstream rest(line_.substr(pos));
        std::string item;
        if (SharedParser::ParseExtString(rest, &item, "")) list.push_back(item);
        const std::streamoff used = rest.tellg();
        if (used <= 0) return;
        pos += static_cast<std::size_t>(used);
        continue;
      }
      // An item without quotes is refused, and the quoted-string reader says so.
      std::size_t end = pos;
      while (end < line_.size() && !IsBlank(line_[end]) && line_[end] != ',') ++end;
      std::istringstream nothing;
      std::string unused;
      SharedParser::ParseExtString(nothing, &unused, line_.substr(pos, end - pos));
      pos = end;
    }
  }

 private:
  bool IsBareQuote(std::size_t pos) const { return line_[pos] == '"' && (pos == 0 || line_[pos - 1] != '\\'); }

  // The closing quote of the item whose opening quote is at `open`: the first quote
  // after which the line reads as whole items to its end, and at the latest the
  // first bare quote. With `complete`, only a quote after which the line reads to
  // its end will do. npos when there is none.
  std::size_t ClosingQuote(std::size_t open, bool complete) const {
    for (std::size_t pos = open + 1; pos < line_.size(); ++pos) {
      if (line_[pos] != '"') continue;
      if (RestCompletes(pos + 1)) return pos;
      if (IsBareQuote(pos)) return complete ? std::string::npos : pos;
    }
    return std::string::npos;
  }

  // Whether the line from `pos`, just after a closing quote, holds only blanks, or a
  // comma and further items that read to the end of the line.
  bool RestCompletes(std::size_t pos) const {
    while (pos < line_.size() && IsBlank(line_[pos])) ++pos;
    if (pos == line_.size()) return true;
    if (line_[pos] != ',') return false;
    ++pos;
    while (pos < line_.size() && IsBlank(line_[pos])) ++pos;
    return pos < line_.size() && line_[pos] == '"' && completes_[pos];
  }

  // The text between the quotes, each `\"` taken back to the quote it stands for. A
  // backslash just before the closing quote is the item's own.
  std::string Unescape(std::size_t begin, std::size_t end) const {
    std::string item;
    item.reserve(end - begin);
    for (std::size_t pos = begin; pos < end; ++pos) {
      if (line_[pos] == '\\' && pos + 1 < end && line_[pos + 1] == '"') ++pos;
      item += line_[pos];
    }
    return item;
  }

  const std::string& line_;
  // For each bare quote: whether the line from there reads as whole items to its end.
  std::vector<bool> completes_;
};

// The items of one line of a list variable, appended to `list`.
void ReadListItems(std::istream& words, StringList& list, bool quoted) {
  if (quoted) {
    std::string rest;
    std::getline(words, rest);
    QuotedListLine(rest).AddItemsTo(list);
    return;
  }
  // Items without quotes are the words of the line, cut at their commas.
  std::string word;
  if (!(words >> word) || word == "=") return;
  do {
    std::string::size_type start = 0;
    for (std::string::size_type comma = word.find(','); comma != std::string::npos; comma = word.find(',', start)) {
      list.push_back(word.substr(start, comma - start));
      start = comma + 1;
    }
    if (start < word.size()) list.push_back(word.substr(start));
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
  const bool exists = stat(target.c_str(), &st) == 0;
  // The rename below needs only the directory's permission, so it would replace a
  // file the user may not write: one made read-only on purpose, or one that could
  // not be read at start-up, whose settings would be lost to the defaults. Such a
  // file is left as it is and the write fails, as opening it for writing would
  // (access sets errno).
  if (exists && access(target.c_str(), W_OK) != 0) return false;
  if (exists && !S_ISREG(st.st_mode)) {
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
  // Written through a link planted in a tree in /tmp, the settings would land in
  // whatever file the link's maker chose.
  if (IsForeignTreeEntry(file_name)) {
    errno = EPERM;
    return false;
  }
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
    const SectionHeader header = SectionHeaderOf(line);
    if (header != SectionHeader::None) {
      in_known_section = header == SectionHeader::Known || header == SectionHeader::Updater;
      in_updater = header == SectionHeader::Updater;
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
