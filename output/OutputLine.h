// The lines the scanner writes on its standard output, in the grammar the
// front-end parses: version lines, and one line per object made of depth markers,
// the object's path, a separator and a status phrase.
//
// Names (file names, member names) and the texts after a phrase (signature names,
// error texts) are outside input and are written verbatim, with the reversible
// escape of the output grammar for what a line cannot carry and for the few bytes
// that would change how the front-end reads the line: a leading ">" (a depth
// marker), trailing blanks (the front-end trims them), and any byte that would make
// the front-end find the status elsewhere than where it stands. The front-end
// decodes the escapes, so every reported name leads back to exactly the file that
// was scanned.
#pragma once

#include <string>
#include <string_view>

#include "OutputPhrases.h"

namespace kx::engine {

// The status phrases of the output grammar, shared with the front-end's classifier.
using Phrase = OutputPhrase;
using ::IsDetectionPhrase;
using ::PhraseText;

// One object line, without its newline. `rest` follows the phrase directly (for
// instance " ZIP" after "archive", the system's error text after "cannot open file
// with error: ", the signature name after a detection phrase, which gets its blank
// here). `path` and `rest` are outside input and are escaped as needed.
std::string ObjectLine(int depth, std::string_view path, Phrase phrase, std::string_view rest);

// "Engine version: 1.4.6" and the like.
std::string VersionLine(std::string_view label, std::string_view value);

}  // namespace kx::engine
