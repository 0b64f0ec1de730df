/*
 * Reversible text escaping for the output grammar. EncodeOutputText doubles each backslash and
 * writes control bytes and DEL as \xHH. DecodeOutputText undoes both, and ObjectLine also uses
 * AppendEscapedByte for its own escapes.
 */
#include "OutputText.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendEscapedByte(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  // High nibble first, in lower case: 0x1b becomes "\x1b".
  out += digits[byte >> 4];
  out += digits[byte & 0xf];
}

std::string EncodeOutputText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (byte < 0x20 || byte == 0x7f)
      AppendEscapedByte(out, byte);
    else
      out += c;
  }
  return out;
}

std::string DecodeOutputText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\\') {
        out += '\\';
        ++i;
        continue;
      }
      // Two hex digits are needed after \x. An incomplete or non-hex escape such as "\xg1" is
      // copied through unchanged, one byte at a time.
      if (text[i + 1] == 'x' && i + 3 < text.size()) {
        const int high = HexValue(text[i + 2]);
        const int low = HexValue(text[i + 3]);
        if (high >= 0 && low >= 0) {
          out += static_cast<char>(high * 16 + low);
          i += 3;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}
