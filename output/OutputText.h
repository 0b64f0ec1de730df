// The reversible escape of the scanner's output lines and of the target list it
// reads: what a line cannot carry (control characters) and the escape character
// itself are written as "\xHH" and "\\"; any other byte may be written as "\xHH"
// too where it would change how a line is read. Everything else stays verbatim,
// bytes that are not UTF-8 included. Plain C++.
#pragma once

#include <string>
#include <string_view>

// Appends "\xHH" for `byte`.
void AppendEscapedByte(std::string& out, unsigned char byte);
// `text` with every backslash and control character escaped.
std::string EncodeOutputText(std::string_view text);
// The bytes `text` stands for: "\\" and "\xHH" are decoded; a backslash that
// starts neither is kept as it is, so text from a writer that never escapes
// reads back unchanged unless it holds those very sequences.
std::string DecodeOutputText(std::string_view text);
// Whether `text` holds anything DecodeOutputText would change.
inline bool HasOutputEscapes(std::string_view text) { return text.find('\\') != std::string_view::npos; }
