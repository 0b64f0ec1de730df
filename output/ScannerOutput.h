// Classification of the scanner's output lines, and the cutting of its output
// stream into lines. Plain C++: tests and fuzzers drive it without a display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OutputPhrases.h"
#include "ParseType.h"

// One line of scanner output, classified. The texts are views into the line.
struct ScannerLine {
  enum Kind { Ignored, Version, Object };
  Kind kind = Ignored;
  parseType type;
  // Version lines: the value after the phrase and one separator character.
  std::string_view value;
  // Object lines.
  std::string_view object;  // the object text, depth markers still in front
  std::string_view status;  // from the phrase to the end of the line
  int depth = 0;            // number of ">" in front of the object text
};

// Where the status of an object line begins: the separator (" - " before most
// phrases, one blank before a detection phrase) at `separator`, and the phrase.
struct StatusPosition {
  std::size_t separator = 0;
  std::size_t separator_size = 0;
  const OutputPhraseEntry* phrase = nullptr;
};

// The status the writer of `line` put there. A status is a separator followed by a
// phrase; the object's name before it may hold anything, so the last status of the
// line is the one (or an earlier one whose own phrase covers its start, as
// "probably infected with" covers "infected with"). Phrases that begin at the same
// place are tried in table order. None when the line holds no status so placed.
bool FindStatus(std::string_view line, StatusPosition* position);

// Classifies one line (without its newline). A line holding a NUL byte is ignored:
// no name can hold one. Object lines are read by FindStatus; a line without a
// status so placed, as other scanners may write, is read by the first phrase of the
// table that occurs in it, and so are the version lines.
ScannerLine ClassifyScannerLine(std::string_view line);

// When a reported object's status is written into an existing result row.
bool NeedsStatusUpdate(const parseType& type);
// When an object gets a row in the result tree: whatever a run's summary counts
// against an object (found, could not be read, not wholly checked) has a row that
// names it.
bool NeedsResultRow(const parseType& type);
// An object the scanner could not read: it cannot be opened or listed, or its
// archive is damaged. Skipped objects (excluded, links already scanned) and scans
// cut short are not among them.
bool IsUnreadableObject(const parseType& type);
// An object whose scan a limit or a stop cut short.
bool IsIncompleteObject(const parseType& type);
// Whether a result row's status (the phrase onwards, as a row shows it) reports
// something found in the object that is still there: a detection of any kind, or
// one that could not be cured. Not so a problem (a read error, a scan cut short),
// an archive, or a file cured or deleted since.
bool IsDetectionStatus(std::string_view status);

// Trims trailing characters for which the C library's isspace / isgraph say so.
void TrimTrailingSpace(std::string& text);
void TrimTrailingSpace(std::string_view& text);
void TrimTrailingNonGraphic(std::string& text);  // the first character always stays

// Cuts a byte stream that arrives in chunks of any size into lines.
class LineAssembler {
 public:
  // A line longer than this keeps its first kMaxLine bytes; the rest up to its
  // newline is dropped, so a scanner that never ends a line cannot exhaust memory.
  static constexpr std::size_t kMaxLine = 4 * 1024 * 1024;

  // Appends a chunk and calls on_line(std::string_view) for every line it completes.
  template <typename OnLine>
  void Write(const char* data, std::size_t size, OnLine&& on_line) {
    std::size_t start = 0;
    while (start < size) {
      const void* found = std::char_traits<char>::find(data + start, size - start, '\n');
      if (found == nullptr) {
        Keep(data + start, size - start);
        return;
      }
      const std::size_t end = static_cast<const char*>(found) - data;
      if (pending_.empty()) {
        on_line(std::string_view(data + start, end - start));
      } else {
        Keep(data + start, end - start);
        const std::string line = std::move(pending_);
        pending_.clear();
        on_line(std::string_view(line));
      }
      start = end + 1;
    }
  }
  const std::string& Pending() const { return pending_; }
  void Reset() { pending_.clear(); }

 private:
  void Keep(const char* data, std::size_t size) {
    const std::size_t room = kMaxLine > pending_.size() ? kMaxLine - pending_.size() : 0;
    pending_.append(data, size < room ? size : room);
  }
  std::string pending_;
};
