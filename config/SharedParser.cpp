#include "SharedParser.h"

#include <cctype>
#include <cstring>
#include <iostream>

void SharedParser::SaveExtString(std::ostream& out, const std::string& s) {
  std::string escaped;
  escaped.reserve(s.size() + 2);
  for (char c : s) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  out << '"' << escaped << '"';
}

bool SharedParser::ParseExtString(std::istream& in, std::string* result, std::string first) {
  std::string text = first;
  if (text.empty()) {
    if (!(in >> text)) text.clear();
  }
  if (text.empty() || text[0] != '"') {
    std::cerr << "epsent first \" in " << text << std::endl;
    return false;
  }
  text.erase(0, 1);

  // An escaped quote becomes a plain one, except in the last two characters, where
  // the pair is a trailing backslash followed by the closing quote.
  for (std::string::size_type pos = text.find("\\\""); pos != std::string::npos;
       pos = text.find("\\\"", pos)) {
    if (pos + 2 == text.size()) break;
    text.replace(pos, 2, "\"");
    pos += 1;
  }

  if (text.size() > 1 && text.back() == '"') {
    text.pop_back();
    *result = text;
    return true;
  }

  // The string has blanks in it: collect the rest up to the closing quote. A piece
  // that ends with a backslash was an escaped quote, so reading goes on.
  for (;;) {
    std::string piece;
    if (!std::getline(in, piece, '"')) return false;
    text += piece;
    if (!text.empty() && text.back() == '\\') {
      text.back() = '"';
      continue;
    }
    break;
  }
  *result = text;
  return true;
}

static void ReplaceAll(std::string& s, const char* from, const char* to) {
  const std::size_t from_len = std::strlen(from);
  for (std::string::size_type pos = s.find(from); pos != std::string::npos; pos = s.find(from))
    s.replace(pos, from_len, to);
}

bool SharedParser::IsTemplateEqual(const std::string& name, std::string mask, bool case_sensitive) {
  ReplaceAll(mask, "**", "*");
  ReplaceAll(mask, "*?", "?*");

  std::string::size_type i = 0, k = 0;
  while (k < mask.size() && i < name.size()) {
    const char m = mask[k];
    if (m == '?') {
      ++i;
      ++k;
    } else if (m == '*') {
      if (k + 1 == mask.size()) return true;
      const std::string::size_type found = name.find(mask[k + 1], i);
      if (found == std::string::npos) return false;
      i = found;
      ++k;
    } else {
      const unsigned char a = static_cast<unsigned char>(m);
      const unsigned char b = static_cast<unsigned char>(name[i]);
      const bool same = case_sensitive ? a == b : std::tolower(a) == std::tolower(b);
      if (!same) return false;
      ++i;
      ++k;
    }
  }
  if (k == mask.size()) return i == name.size();
  if (k + 1 == mask.size() && mask[k] == '*') return i == name.size();
  return false;
}

int _GetIndex(const char* text, const char** first, const char** last) {
  if (text == nullptr) return -1;
  for (const char** it = first; it != last; ++it) {
    if (*it != nullptr && std::strcmp(*it, text) == 0) return static_cast<int>(it - first);
  }
  return -1;
}
