// The lines the scanner writes on its standard output, in the grammar the
// front-end parses: version lines, and one line per object made of depth markers,
// the object's path and a status phrase.
//
// The front-end classifies a line by the first phrase of its fixed table that
// occurs anywhere in the line, so file names, member names and signature names
// (all outside input) could otherwise forge a status: a name holding "Ok" would
// hide an infection, one holding a newline would start a line of its own. Every
// byte that comes from outside is therefore escaped with the recode character
// where it would change how the line is read: control characters, a leading ">",
// trailing blanks, and one character of every status phrase that would be found
// before the line's own.
#pragma once

#include <string>
#include <string_view>

#include "OutputPhrases.h"

namespace kx::engine {

// The status phrases of the output grammar, shared with the front-end's classifier.
using Phrase = OutputPhrase;
using ::IsDetectionPhrase;
using ::PhraseText;

// The character used to replace dangerous bytes: the first character of the
// RecodeChar setting when it is a printable sign that cannot take part in any
// phrase or separator, otherwise "?".
char RecodeCharFrom(const std::string& setting);

// One object line, without its newline. `rest` follows the phrase directly (for
// instance " ZIP" after "archive", the system's error text after "cannot open file
// with error: ", the signature name after a detection phrase, which gets its
// blank here). `path` and `rest` are outside input and are escaped.
std::string ObjectLine(int depth, std::string_view path, Phrase phrase, std::string_view rest, char recode);

// "Engine version: 1.4.6" and the like.
std::string VersionLine(std::string_view label, std::string_view value);

}  // namespace kx::engine
