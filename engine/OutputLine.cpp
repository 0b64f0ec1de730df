#include "OutputLine.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace kx::engine {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A line under construction: which bytes came from outside and may be replaced.
struct Composer {
  std::string text;
  std::vector<bool> outside;

  void Fixed(std::string_view part) {
    text.append(part);
    outside.insert(outside.end(), part.size(), false);
  }
  void Outside(std::string_view part, char recode) {
    for (char c : part) text.push_back(IsControl(static_cast<unsigned char>(c)) ? recode : c);
    outside.insert(outside.end(), part.size(), true);
  }
};

}  // namespace

char RecodeCharFrom(const std::string& setting) {
  if (setting.empty()) return '?';
  const unsigned char c = static_cast<unsigned char>(setting[0]);
  // Letters and digits could spell a phrase; these signs end phrases or separate
  // the parts of a line.
  if (c <= 0x20 || c >= 0x7f || std::isalnum(c) || std::strchr("!,:()>-\"\\", c) != nullptr) return '?';
  return static_cast<char>(c);
}

std::string ObjectLine(int depth, std::string_view path, Phrase phrase, std::string_view rest, char recode) {
  Composer line;
  line.Fixed(std::string(depth > 0 ? depth : 0, '>'));
  const std::size_t path_start = line.text.size();
  line.Outside(path, recode);
  // A path that starts with ">" would add depth markers of its own.
  if (line.text.size() > path_start && line.text[path_start] == '>') line.text[path_start] = recode;
  // The front-end trims blanks off the end of an object's name; "a.doc " would be
  // read as another file, "a.doc", which its Delete button would then remove.
  for (std::size_t i = line.text.size(); i > path_start && line.text[i - 1] == ' '; --i) line.text[i - 1] = recode;

  const bool detection = IsDetectionPhrase(phrase);
  line.Fixed(detection ? " " : " - ");
  const std::size_t own_position = line.text.size();
  line.Fixed(PhraseText(phrase));
  if (detection && !rest.empty()) line.Fixed(" ");
  line.Outside(rest, recode);

  // Break every occurrence of a phrase that the front-end would try before ours,
  // and every earlier occurrence of ours, by replacing its first outside byte. The
  // recode character is no letter, so each pass removes a letter and the loop ends.
  // Every phrase counts here, including those this scanner never writes: a line is
  // read by the first phrase of the table that occurs in it.
  const int own = static_cast<int>(phrase);
  for (bool changed = true; changed;) {
    changed = false;
    for (int index = 0; index <= own && !changed; ++index) {
      const std::string_view text = OutputPhraseTable()[index].text;
      for (std::size_t at = line.text.find(text); at != std::string::npos; at = line.text.find(text, at + 1)) {
        if (index == own && at == own_position) continue;
        for (std::size_t i = at; i < at + text.size(); ++i) {
          if (line.outside[i] && line.text[i] != recode) {
            line.text[i] = recode;
            changed = true;
            break;
          }
        }
        if (changed) break;
      }
    }
  }
  return line.text;
}

std::string VersionLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ' ';
  for (char c : value) line.push_back(IsControl(static_cast<unsigned char>(c)) ? '?' : c);
  return line;
}

}  // namespace kx::engine
