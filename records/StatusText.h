// The scanner's status phrases in the user's language. The scanner writes them in
// English on its pipe and in its log, and they stay so there; the result tree shows
// them translated. Plain C++ on gettext: tests drive it without a display.
#pragma once

#include <string>
#include <string_view>

#include "OutputPhrases.h"

// The phrase as the catalogue takes it: its English text, marked for translation.
const char* TranslatablePhrase(OutputPhrase phrase);

// `status` (as the scanner wrote it after the name) with its phrase translated and
// the rest (a threat's name, an archive's type) kept: "infected with Eicar" reads
// "infiziert mit Eicar" in German. A status of no phrase is kept as it is.
std::string ShownStatus(std::string_view status);
