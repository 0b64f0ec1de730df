#include "OutputLine.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace kx::engine {

namespace {

// The front-end's phrase table in its order: a line is read by the first of these
// that occurs in it, so every one of them matters for escaping, including the
// phrases this scanner never writes.
const char* const kFrontEndPhrases[] = {
    "Ok,",
    "Ok",
    "skipped",
    "ignored because a link to scanned path",
    "ignored because is specified in the ExcludePaths option",
    "scanning of this object is aborted",
    "write error!",
    "read error!",
    "cannot open file with error: ",
    "got too long pathname during expansion of the path",
    "no memory",
    "error read link",
    "cannot get file attributes with error: ",
    "header CRC error!",
    "decompression error!",
    "archive",
    "cured!",
    "deleted!",
    "moved!",
    "ignored!",
    "nesting limit!",
    "probably infected with",
    "infected with modification of",
    "infected with",
    "packed by",
    "immunized by",
    "not enough memory to extract!",
    "eradicated!",
    "contains an advertising software",
    "contains a dialer program",
    "contains a joke (hoax) program",
    "contains a potentially dangerous software",
    "contains an intrusion tool",
    "incurable",
    "Total virus records:",
    "Engine version:",
    "Shell version:",
};

int TableIndex(Phrase phrase) {
  switch (phrase) {
    case Phrase::Ok: return 1;
    case Phrase::Skipped: return 2;
    case Phrase::LinkToScannedPath: return 3;
    case Phrase::Excluded: return 4;
    case Phrase::Aborted: return 5;
    case Phrase::WriteError: return 6;
    case Phrase::ReadError: return 7;
    case Phrase::CannotOpen: return 8;
    case Phrase::NoMemory: return 10;
    case Phrase::CannotStat: return 12;
    case Phrase::Archive: return 15;
    case Phrase::Cured: return 16;
    case Phrase::Deleted: return 17;
    case Phrase::NestingLimit: return 20;
    case Phrase::ProbablyInfected: return 21;
    case Phrase::Infected: return 23;
    case Phrase::NotEnoughMemory: return 26;
    case Phrase::Adware: return 28;
    case Phrase::Dialer: return 29;
    case Phrase::Joke: return 30;
    case Phrase::Riskware: return 31;
    case Phrase::Hacktool: return 32;
    case Phrase::Incurable: return 33;
  }
  return 1;
}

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

std::string_view PhraseText(Phrase phrase) { return kFrontEndPhrases[TableIndex(phrase)]; }

bool IsDetectionPhrase(Phrase phrase) {
  switch (phrase) {
    case Phrase::ProbablyInfected:
    case Phrase::Infected:
    case Phrase::Adware:
    case Phrase::Dialer:
    case Phrase::Joke:
    case Phrase::Riskware:
    case Phrase::Hacktool: return true;
    default: return false;
  }
}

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
  const int own = TableIndex(phrase);
  for (bool changed = true; changed;) {
    changed = false;
    for (int index = 0; index <= own && !changed; ++index) {
      const std::string_view text = kFrontEndPhrases[index];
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

static_assert(sizeof(kFrontEndPhrases) / sizeof(kFrontEndPhrases[0]) == 37, "the front-end reads 37 phrases");

}  // namespace kx::engine
