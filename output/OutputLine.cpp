#include "OutputLine.h"

#include "OutputText.h"
#include "ScannerOutput.h"

namespace kx::engine {

namespace {

// A line under construction, with the spans of outside text that may be escaped.
struct Composer {
  std::string text;
  std::size_t name_begin = 0, name_end = 0;  // the path
  std::size_t rest_begin = 0;                // the text after the phrase, to the end

  bool Escapable(std::size_t at) const {
    return (at >= name_begin && at < name_end) || (at >= rest_begin && at < text.size());
  }
  // Writes the byte at `at` as "\xHH"; the spans after it move along.
  void Escape(std::size_t at) {
    std::string escaped;
    AppendEscapedByte(escaped, static_cast<unsigned char>(text[at]));
    text.replace(at, 1, escaped);
    const std::size_t grown = escaped.size() - 1;
    if (at < name_end) name_end += grown;
    rest_begin += grown;
  }
};

}  // namespace

std::string ObjectLine(int depth, std::string_view path, Phrase phrase, std::string_view rest) {
  Composer line;
  line.text.assign(depth > 0 ? static_cast<std::size_t>(depth) : 0, '>');
  line.name_begin = line.text.size();
  line.text += EncodeOutputText(path);
  line.name_end = line.text.size();
  // A leading ">" would read as one more depth marker, and the front-end trims blanks
  // off the end of a name ("a.doc " would be read as "a.doc").
  if (line.name_end > line.name_begin && line.text[line.name_begin] == '>') line.Escape(line.name_begin);
  for (std::size_t at = line.name_end; at > line.name_begin && line.text[at - 1] == ' '; --at) line.Escape(at - 1);

  const bool detection = IsDetectionPhrase(phrase);
  line.text += detection ? " " : " - ";
  line.text += PhraseText(phrase);
  if (detection && !rest.empty()) line.text += ' ';
  line.rest_begin = line.text.size();
  line.text += EncodeOutputText(rest);

  // Until the front-end finds our own status where it stands: a status it would
  // find elsewhere begins with a blank of the outside text (escaped then), and a
  // longer phrase read at our place reaches into the text after ours (its first
  // byte there is escaped). Each pass turns one byte into an escape, which holds
  // neither a blank nor any phrase, so the loop ends.
  for (;;) {
    const std::size_t own = line.name_end;
    StatusPosition found;
    if (!FindStatus(line.text, &found)) break;  // cannot happen: our own status is there
    if (found.separator == own && found.phrase->phrase == phrase) break;
    if (found.separator != own && line.Escapable(found.separator)) {
      line.Escape(found.separator);
      continue;
    }
    const std::size_t phrase_end = found.separator + found.separator_size + found.phrase->text.size();
    std::size_t at = line.rest_begin;
    while (at < phrase_end && !line.Escapable(at)) ++at;
    if (at >= phrase_end) break;
    line.Escape(at);
  }
  return line.text;
}

std::string VersionLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ' ';
  line += EncodeOutputText(value);
  return line;
}

}  // namespace kx::engine
