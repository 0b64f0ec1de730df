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
// Earlier versions read at most this many characters of a line: a list is written
// over as many lines of its name as keep within it, so they read all of it.
constexpr std::size_t kOldMaxLine = 65534;
// A line longer than this is no line of a settings file: it is named as unreadable
// and skipped without being held whole.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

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

// A list as "NAME = ITEM, ITEM ...", over several lines of the same name when one
// would be longer than earlier versions read; a reader adds each line's items.
void WriteList(std::ostream& out, const std::string& lead, const StringList& items, bool quoted) {
  std::string line = lead;
  bool first = true;
  for (const std::string& item : items) {
    std::ostringstream text;
    if (quoted)
      SharedParser::SaveExtString(text, OnOneLine(item));
    else
      text << OnOneLine(item);
    if (!first && line.size() + 2 + text.str().size() > kOldMaxLine) {
      out << line << '\n';
      line = lead;
      first = true;
    }
    if (!first) line += ", ";
    first = false;
    line += text.str();
  }
  out << line;
}

bool IsBlank(char c);

// A word is written as it is, unless a reader would take it otherwise: with blanks
// at its ends (a reader trims the line), or opening with a quote (a reader takes
// that as quoted). Those are written quoted.
void WriteWord(std::ostream& out, const std::string& word) {
  const std::string text = OnOneLine(word);
  if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) || text.front() == '"'))
    SharedParser::SaveExtString(out, text);
  else
    out << text;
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
  // Another section's header opens its line; a stray line with brackets in it
  // ("ScanPriority [0]") is no header and must not end the section it stands in.
  std::size_t first = 0;
  while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
  return first == bracket && line.find(']', bracket) != std::string::npos ? SectionHeader::Other
                                                                          : SectionHeader::None;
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

// The text of a value: what follows the separator, without the blanks around it.
std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A value the writer put in quotes: the text between the first and the last
// character, each quote in it written with a backslash before it. The last quote
// of the value closes it, so a value that ends with a backslash reads back too.
// False when `value` is not such a text (a bare quote inside says it is not).
bool UnquotedValue(const std::string& value, std::string* text) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  std::string result;
  result.reserve(value.size() - 2);
  for (std::size_t pos = 1; pos + 1 < value.size(); ++pos) {
    if (value[pos] == '\\' && pos + 2 < value.size() && value[pos + 1] == '"') {
      result += '"';
      ++pos;
    } else if (value[pos] == '"') {
      return false;
    } else {
      result += value[pos];
    }
  }
  *text = std::move(result);
  return true;
}

// Reads one line into `line` (without its line break); false at the end of the
// input. A line longer than kMaxLine is skipped to its end and `too_long` set.
bool ReadLine(std::istream& in, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  char piece[4096];
  bool any = false;
  for (;;) {
    in.getline(piece, sizeof piece);
    const std::streamsize got = in.gcount();
    if (got == 0 && in.fail()) {
      if (in.eof()) return any;
      in.clear();  // an empty piece of a line that filled the last one exactly
      continue;
    }
    any = true;
    const bool whole = !in.fail();
    const std::size_t length = static_cast<std::size_t>(got) - (whole && !in.eof() ? 1 : 0);
    if (!*too_long) {
      if (line->size() + length > kMaxLine) {
        *too_long = true;
        line->clear();
      } else {
        line->append(piece, length);
      }
    }
    if (whole || in.eof()) return true;
    in.clear();
  }
}

// A line as the start-up message names it: its number, and its beginning shown.
std::string ProblemLine(std::size_t number, const std::string& text) {
  std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return "line " + std::to_string(number) + ": " + shown;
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
    const std::string lead = (HasPrefix(name, "UD_") ? name.substr(3) : name) + " = ";
    if (var.type != QuotedList && var.type != QuotedListOpen && var.type != WordList && var.type != WordListOpen)
      out << lead;
    switch (var.type) {
      case Int: out << *static_cast<const std::int32_t*>(var.value); break;
      case Bool: out << (*static_cast<const bool*>(var.value) ? "Yes" : "No"); break;
      case QuotedString: SharedParser::SaveExtString(out, OnOneLine(*static_cast<const std::string*>(var.value))); break;
      case Word: WriteWord(out, *static_cast<const std::string*>(var.value)); break;
      case QuotedList:
      case QuotedListOpen: WriteList(out, lead, *static_cast<const StringList*>(var.value), true); break;
      case WordList:
      case WordListOpen: WriteList(out, lead, *static_cast<const StringList*>(var.value), false); break;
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

  read_problems_.clear();
  bool in_known_section = false;
  bool in_updater = false;
  std::string read;
  bool too_long = false;
  std::size_t number = 0;
  while (ReadLine(in, &read, &too_long)) {
    ++number;
    if (too_long) {
      std::cerr << "Settings line " << number << " longer than " << kMaxLine << " characters left out" << std::endl;
      read_problems_.push_back("line " + std::to_string(number) + ": longer than " + std::to_string(kMaxLine) +
                               " characters");
      continue;
    }
    // Text after a NUL byte is not part of the line.
    const std::string line = read.substr(0, read.find('\0'));

    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const SectionHeader header = SectionHeaderOf(line);
    if (header != SectionHeader::None) {
      in_known_section = header == SectionHeader::Known || header == SectionHeader::Updater;
      in_updater = header == SectionHeader::Updater;
      continue;
    }
    if (!in_known_section) continue;

    // The name ends at a blank or at the "=" that may follow it without one.
    std::size_t name_begin = 0;
    while (name_begin < line.size() && IsBlank(line[name_begin])) ++name_begin;
    if (name_begin == line.size()) continue;
    std::size_t name_end = name_begin;
    while (name_end < line.size() && !IsBlank(line[name_end]) && line[name_end] != '=') ++name_end;
    std::string name = line.substr(name_begin, name_end - name_begin);
    if (in_updater) name = "UD_" + name;
    const auto found = by_name.find(Lower(name));
    if (found == by_name.end()) continue;
    Target& target = found->second;
    VariableStore& var = *target.var;
    // The separator: "=", with or without blanks around it; anything else in its
    // place is taken as the separator too, as it always was.
    std::istringstream words(line.substr(name_end));
    std::string separator;
    if (!(words >> std::ws).eof() && words.peek() == '=') {
      words.get();
    } else {
      words >> separator;
    }
    std::string rest;
    std::getline(words, rest);
    const std::string value = Trimmed(rest);
    std::istringstream value_words(value);

    bool readable = true;
    bool keep_comment = false;
    std::string word;
    switch (var.type) {
      case Int: {
        std::int32_t number_value;
        readable = value_words >> word && ParseInt(word, &number_value);
        if (readable) *static_cast<std::int32_t*>(var.value) = number_value;
        break;
      }
      case Bool:
        readable = value_words >> word && (Lower(word) == "yes" || Lower(word) == "no");
        if (readable) *static_cast<bool*>(var.value) = Lower(word) == "yes";
        break;
      case QuotedString:
      case Word: {
        // A value in quotes up to the line's end is read as the writer wrote it; a
        // quoted value with more after it as before; anything else is the value as
        // it stands, blanks and all (a password with blanks, an emptied name).
        std::string text;
        if (UnquotedValue(value, &text)) {
          *static_cast<std::string*>(var.value) = text;
        } else if (!value.empty() && value[0] == '"') {
          std::istringstream quoted(value);
          readable = SharedParser::ParseExtString(quoted, &text, "");
          if (readable) *static_cast<std::string*>(var.value) = text;
          // An unreadable quoted string leaves the variable untouched, flag included.
          keep_comment = !readable;
        } else {
          *static_cast<std::string*>(var.value) = value;
        }
        break;
      }
      case QuotedList:
      case WordList:
      case QuotedListOpen:
      case WordListOpen: {
        auto& list = *static_cast<StringList*>(var.value);
        if (!target.open) {
          list.clear();
          target.open = true;
        }
        std::istringstream items(rest);
        ReadListItems(items, list, var.type == QuotedList || var.type == QuotedListOpen);
        break;
      }
      default:
        break;
    }
    // The variable keeps its value, and the user is told which line was left out.
    if (!readable) read_problems_.push_back(ProblemLine(number, line));
    if (!keep_comment) var.param &= ~Commented;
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
