/*
 * Turns a scanner's wait status into a RunEnd, and reads its standard error as chunks arrive.
 * LastLine::Feed splits the chunks into lines, caps each line at kMaxLine bytes, keeps the last
 * line that is not blank, and picks out the unconfined notice and the unused-base lines. Clear has
 * to run before each new stream, because every field carries over between calls.
 */
#include "RunEnd.h"

#include <sys/wait.h>

#include <cctype>

namespace {

bool Blank(const std::string& text) {
  for (unsigned char c : text)
    if (!std::isspace(c)) return false;
  return true;
}

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

RunEnd ClassifyRunEnd(int wait_status, bool stop_requested) {
  RunEnd end;
  if (WIFEXITED(wait_status)) {
    end.code = WEXITSTATUS(wait_status);
    // Exit status 0 or 1 is Finished and 2 or more is ErrorStatus, so an exit with 3 counts as an
    // error unless a stop was requested.
    end.kind = end.code >= 2 ? RunEnd::ErrorStatus : RunEnd::Finished;
  } else if (WIFSIGNALED(wait_status)) {
    end.code = WTERMSIG(wait_status);
    end.kind = RunEnd::Killed;
  }
  // The user asked for the end: however the scanner says it was cut short (ours
  // exits with 3, "interrupted"), the run was stopped, not broken.
  if (stop_requested) end.kind = RunEnd::Stopped;
  return end;
}

void LastLine::Feed(std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view piece = text.substr(0, newline);
    if (!current_cut_) {
      // Room is never negative, because current_ grows only here and by at most room bytes. Once a
      // piece overflows, current_cut_ drops the rest of that line, including the parts that arrive
      // in later chunks.
      const std::size_t room = kMaxLine - current_.size();
      current_.append(piece.substr(0, room));
      current_cut_ = piece.size() > room;
    }
    if (newline == std::string_view::npos) return;
    for (const std::string_view notice : {"korvex: the engine runs unconfined: ", "korvex: the engine runs partly unconfined: "})
      if (current_.compare(0, notice.size(), notice) == 0) notice_ = TrimmedEnd(current_.substr(8));
    // A base the scanner left out: it reads on, and the check is incomplete.
    constexpr std::string_view kUnusedBase = "korvex: virus base ";
    if (current_.compare(0, kUnusedBase.size(), kUnusedBase) == 0 && unused_bases_.size() < kMaxBases)
      unused_bases_.push_back(TrimmedEnd(current_.substr(8)));
    // A blank line leaves last_ unchanged, so trailing empty lines do not hide the explanation.
    if (!Blank(current_)) last_ = std::move(current_);
    current_.clear();
    current_cut_ = false;
    text.remove_prefix(newline + 1);
  }
}

// Text left unfinished wins over the last complete line: a stream ending with "disk full" and no
// newline returns "disk full".
std::string LastLine::Get() const { return TrimmedEnd(Blank(current_) ? last_ : current_); }

void LastLine::Clear() {
  current_.clear();
  last_.clear();
  notice_.clear();
  unused_bases_.clear();
  current_cut_ = false;
}
