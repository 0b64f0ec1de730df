#include "UpdaterText.h"

#include <libintl.h>

#include <cstddef>
#include <optional>
#include <vector>

#define N_(text) text

namespace {

// One of the updater's lines with its varying parts as "%s", and what each part
// is: 'n' a name, a number or the system's words, kept as written; 'r' one of the
// updater's reasons for a failure, translated too.
struct LineForm {
  const char* english;
  const char* parts;
};

// In the order they are tried: a longer form before a shorter one it contains.
const LineForm kLines[] = {
    {N_("Reading the update list %s"), "n"},
    {N_("Asking %s for the database versions"), "n"},
    {N_("No answer from %s; the mirrors are asked instead"), "n"},
    {N_("Checking %s at %s"), "nn"},
    {N_("Checking %s"), "n"},
    {N_("Fetched %s"), "n"},
    {N_("The virus bases are up to date"), ""},
    {N_("%s is up to date"), "n"},
    {N_("Engine version: %s"), "n"},
    {N_("Total virus records: %s"), "n"},
    {N_("Last update: %s"), "n"},
    {N_("Using the proxy server %s"), "n"},
    {N_("The settings file %s cannot be read; the default settings are used"), "n"},
    {N_("Update failed: libclamav cannot start"), ""},
    {N_("Update failed: the update directory %s cannot be made: %s"), "nn"},
    {N_("Update failed: no temporary directory in %s: %s"), "nn"},
    {N_("Update failed: the size bound cannot be set: %s"), "n"},
    {N_("Update failed: %s cannot be used: %s"), "nn"},
    {N_("Update failed: %s: %s (and more, see above)"), "nr"},
    {N_("Update failed: %s: %s"), "nr"},
    {N_("Update failed: %s (and more, see above)"), "r"},
    {N_("Update failed: %s (and more, see above)"), "n"},
    {N_("Update failed: %s"), "r"},
    {N_("Update failed: %s"), "n"},
    {N_("Update finished: %s"), "n"},
    {N_("%s: %s; the old %s stays in use"), "nrn"},
    {N_("%s: %s"), "nr"},
};

// Why a database or a file was not fetched. A trailing "%s" holds what the transfer
// library said, in parentheses, or nothing.
const LineForm kReasons[] = {
    {N_("no connection, or no answer within %s seconds%s"), "nn"},
    {N_("the server did not send the file%s"), "n"},
    {N_("the database could not be taken over%s"), "n"},
    {N_("the server sent an empty file"), ""},
    {N_("the database failed its signature check"), ""},
    {N_("libclamav refuses the database (damaged or not a signature database)"), ""},
    {N_("the mirror sent an older database than it announced"), ""},
    {N_("the server refused the request%s"), "n"},
    {N_("the server asks to try again later%s"), "n"},
    {N_("the update directory cannot be used"), ""},
    {N_("the server sent more than %s"), "n"},
    {N_("the download took longer than %s s"), "n"},
    {N_("the disk is full"), ""},
    {N_("redirected to a scheme that is not allowed"), ""},
    {N_("redirected too often"), ""},
    {N_("no update source is enabled in %s and %s"), "nn"},
    {N_("no update source is enabled in %s"), "n"},
};

std::optional<std::string> Translate(std::string_view text, const LineForm* forms, std::size_t count);

std::optional<std::string> Reason(std::string_view text) {
  return Translate(text, kReasons, sizeof kReasons / sizeof kReasons[0]);
}

// The form's fixed pieces: one more than it has parts.
std::vector<std::string_view> Pieces(std::string_view form) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = form.find("%s", start)) != std::string_view::npos; start = at + 2)
    pieces.push_back(form.substr(start, at - start));
  pieces.push_back(form.substr(start));
  return pieces;
}

// Matches text[from..] against the pieces from `piece` on, filling `values`; a
// part may hold any text (also a piece's), so every place of the next piece is
// tried. A reason part must be a known reason.
bool Match(std::string_view text, std::size_t from, const std::vector<std::string_view>& pieces, std::size_t piece,
           const char* parts, std::vector<std::string>& values) {
  if (piece + 1 == pieces.size()) return true;  // the last piece is the text's end, checked before
  const std::string_view next = pieces[piece + 1];
  const bool last = piece + 2 == pieces.size();
  const std::size_t end = text.size() - pieces.back().size();
  if (end < from) return false;
  for (std::size_t at = last ? end : text.find(next, from); at != std::string_view::npos && at <= end;
       at = last ? std::string_view::npos : text.find(next, at + 1)) {
    std::string value(text.substr(from, at - from));
    if (parts[piece] == 'r') {
      const std::optional<std::string> reason = Reason(value);
      if (!reason) continue;
      value = *reason;
    }
    values.push_back(value);
    if (Match(text, at + next.size(), pieces, piece + 1, parts, values)) return true;
    values.pop_back();
  }
  return false;
}

// The translated form with the values put in: "%s" takes the next value, "%2$s" the
// second (a translation may reorder them), "%%" is a percent sign.
std::string Fill(const char* format, const std::vector<std::string>& values) {
  std::string result;
  std::size_t next = 0;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      result += *at;
      continue;
    }
    if (at[1] == '%') {
      result += '%';
      ++at;
    } else if (at[1] == 's') {
      if (next < values.size()) result += values[next];
      ++next;
      ++at;
    } else if (at[1] >= '1' && at[1] <= '9' && at[2] == '$' && at[3] == 's') {
      const std::size_t index = static_cast<std::size_t>(at[1] - '1');
      if (index < values.size()) result += values[index];
      at += 3;
    } else {
      result += *at;
    }
  }
  return result;
}

std::optional<std::string> Translate(std::string_view text, const LineForm* forms, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::string_view> pieces = Pieces(forms[i].english);
    const std::string_view first = pieces.front();
    const std::string_view last = pieces.back();
    if (text.size() < first.size() + (pieces.size() > 1 ? last.size() : 0)) continue;
    if (text.substr(0, first.size()) != first) continue;
    if (pieces.size() == 1) {
      if (text.size() != first.size()) continue;
    } else if (text.substr(text.size() - last.size()) != last) {
      continue;
    }
    std::vector<std::string> values;
    if (!Match(text, first.size(), pieces, 0, forms[i].parts, values)) continue;
    return Fill(gettext(forms[i].english), values);
  }
  return std::nullopt;
}

}  // namespace

std::string ShownUpdaterLine(std::string_view line) {
  std::optional<std::string> shown = Translate(line, kLines, sizeof kLines / sizeof kLines[0]);
  return shown ? *shown : std::string(line);
}
