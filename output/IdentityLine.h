// The line the scanner writes before the report of a file it found something in:
// which file it read, as the descriptor it scanned tells ("Scanned file: " and the
// file's stamp). It holds no status phrase, so a reader that does not know it
// passes it over as it does any line of another shape; the front-end takes it for
// the file of the object line that follows. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "FileStamp.h"

// The line, without its newline.
std::string IdentityLine(const kx::FileStamp& stamp);
// The stamp of an identity line; none for any other line.
std::optional<kx::FileStamp> ParseIdentityLine(std::string_view line);
