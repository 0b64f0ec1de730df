/*
 * Parses update-list text one line at a time into UpdateSources. For each line it cuts the
 * comment, splits off the keyword and value, and checks the value with Refusal. Accepted entries
 * are added once. Every rejected line becomes a message naming origin and line number, and is left
 * out. Repeated calls add to the same sources, so a later list adds mirrors, urls and databases,
 * and its dns line replaces an earlier one.
 */
#include "UpdateList.h"

#include <algorithm>
#include <cctype>

#include "Bases.h"
#include "FileNames.h"

namespace kx::updater {

namespace {

// No line of a list is longer; a longer one is no entry.
constexpr std::size_t kMaxLine = 4096;

// Going through unsigned char keeps negative char values out of std::tolower.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::string p(prefix);
  return text.size() > p.size() && Lower(text.substr(0, p.size())) == p;
}

// Only spaces and tabs are trimmed; an all-blank line gives an empty string.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Space and every byte below it, plus DEL, count.
bool HasControlOrBlank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// At most 64 characters, each a letter, digit, "_" or "-".
bool IsDatabaseName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

// A linear search that keeps the first occurrence and the order of entry.
void AddOnce(std::vector<std::string>* list, const std::string& item) {
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(item);
}

// Why `value` cannot be the value of `keyword`; empty when it can.
std::string Refusal(const std::string& keyword, const std::string& value) {
  // Reached, for example, by a keyword with no value after it.
  if (value.empty()) return "no value";
  if (HasControlOrBlank(value)) return "blanks or control characters in the value";
  if (keyword == "mirror") {
    if (!StartsWithNoCase(value, "http://") && !StartsWithNoCase(value, "https://"))
      return "a mirror is an http:// or https:// address";
  } else if (keyword == "url") {
    if (!StartsWithNoCase(value, "http://") && !StartsWithNoCase(value, "https://") &&
        !StartsWithNoCase(value, "file://"))
      return "a url is an http://, https:// or file:// address";
    const std::string name = UrlFileName(value);
    // The scanner tells a base's kind by its name, so only names it reads are fetched.
    if (name.empty() || name[0] == '.' || engine::EngineBaseName(name) != name ||
        Lower(kx::FileExtension(name)) == "vdb")
      return "the address does not end in a signature database name (such as mysigs.ndb)";
  } else if (keyword == "database") {
    if (!IsDatabaseName(value)) return "a database name is letters, digits, \"_\" and \"-\"";
  }
  // An empty refusal means the value is accepted.
  return std::string();
}

}  // namespace

std::vector<std::string> UpdateSources::DatabasesToFetch() const {
  // Listed databases replace the default set wholly; they are not added to it.
  if (!databases.empty()) return databases;
  return {"main", "daily", "bytecode"};
}

// Text without a "/" gives an empty name.
std::string UrlFileName(const std::string& url) {
  const std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

void ReadUpdateList(std::istream& in, const std::string& origin, UpdateSources* sources) {
  std::string line;
  int number = 0;
  // number counts every line, blank and comment ones too, so messages match the file's own line
  // numbers.
  while (std::getline(in, line)) {
    ++number;
    const std::string where = origin + " line " + std::to_string(number) + ": ";
    // Length is checked before the "\r" is cut, so a line of exactly 4096 characters plus CR is
    // still read.
    if (line.size() > kMaxLine) {
      sources->problems.push_back(where + "too long, left out");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A "#" anywhere starts the comment, even inside a value; everything after it is dropped.
    const std::size_t comment = line.find('#');
    const std::string entry = Trim(comment == std::string::npos ? line : line.substr(0, comment));
    if (entry.empty()) continue;
    // entry is trimmed, so any blank found here ends a keyword of at least one character.
    const std::size_t blank = entry.find_first_of(" \t");
    const std::string keyword = Lower(entry.substr(0, blank));
    // The value keeps its inner blanks, which Refusal then refuses.
    const std::string value = blank == std::string::npos ? std::string() : Trim(entry.substr(blank));
    // The keyword is compared in lower case, so "URL" and "Mirror" are accepted.
    if (keyword != "mirror" && keyword != "url" && keyword != "database" && keyword != "dns") {
      sources->problems.push_back(where + "unknown entry \"" + kx::DisplayName(keyword) +
                                  "\" (mirror, url, database or dns), left out");
      continue;
    }
    const std::string refusal = Refusal(keyword, value);
    if (!refusal.empty()) {
      // The message shows the keyword lowered.
      sources->problems.push_back(where + keyword + ": " + refusal + ", left out");
      continue;
    }
    if (keyword == "mirror") {
      // The library joins the mirror and the file name with a "/" of its own.
      std::string mirror = value;
      while (mirror.size() > 1 && mirror.back() == '/') mirror.pop_back();
      AddOnce(&sources->mirrors, mirror);
    } else if (keyword == "url") {
      // Each url's file keeps its own name; two with one name would replace each other.
      const auto same_name = std::find_if(sources->urls.begin(), sources->urls.end(), [&](const std::string& url) {
        // The same url listed again is not refused here; AddOnce drops it without a message.
        return url != value && UrlFileName(url) == UrlFileName(value);
      });
      if (same_name != sources->urls.end()) {
        sources->problems.push_back(where + "url: another url already brings " + kx::DisplayName(UrlFileName(value)) +
                                    ", left out");
        continue;
      }
      AddOnce(&sources->urls, value);
    } else if (keyword == "database") {
      AddOnce(&sources->databases, value);
    } else {
      // The last dns line read wins.
      sources->dns_server = value;
    }
  }
}

}  // namespace kx::updater
