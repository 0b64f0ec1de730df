// Quoting rules of the settings file and the extension-mask matcher.
#pragma once

#include <istream>
#include <ostream>
#include <string>

class SharedParser {
 public:
  SharedParser() = delete;

  // Writes s in double quotes, with a backslash before every double quote in it.
  static void SaveExtString(std::ostream& out, const std::string& s);

  // Reads one quoted string. The text starts with `first` when it is not empty,
  // otherwise with the next word of `in`; it may continue in the rest of `in` up to
  // the closing quote. On failure *result is left as it was.
  static bool ParseExtString(std::istream& in, std::string* result, std::string first);

  // Matches name against a mask of "*" and "?" (no backtracking: a star jumps to
  // the first occurrence of the character that follows it).
  static bool IsTemplateEqual(const std::string& name, std::string mask, bool case_sensitive);
};

// Position of the first entry of [first, last) equal to text, or -1.
int _GetIndex(const char* text, const char** first, const char** last);
