// What the end of a scanner run means for the user, and the scanner's last line on
// standard error that explains a failure. Plain C++.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct RunEnd {
  enum Kind {
    Finished,     // the scanner ended by itself with status 0 (nothing found) or 1 (found something)
    Stopped,      // the user asked it to stop; `code` holds its exit status or signal
    ErrorStatus,  // it ended with an error status (2 and above); `code` holds it
    Killed,       // a signal that nobody here asked for ended it; `code` holds the signal
  };
  Kind kind = Finished;
  int code = 0;
  // The virus bases the scanner said it could not use (its "virus base" lines on
  // standard error, without the program's name): whatever it found, the check
  // did not look for everything it was meant to.
  std::vector<std::string> unused_bases;

  // Whether the user has to be told: the run's results cannot be taken as a clean check.
  bool Failed() const { return kind == ErrorStatus || kind == Killed; }
  // A run that ended by itself without all of its bases.
  bool Incomplete() const { return kind == Finished && !unused_bases.empty(); }
};

// Classifies a wait status. A stop that the user asked for (the stop signal, and the
// kill that follows it) is no failure, whatever status the stopped scanner ends with.
RunEnd ClassifyRunEnd(int wait_status, bool stop_requested);

// Keeps the last line of a stream, fed in chunks of any size, that holds more than
// white space; long lines keep their first kMaxLine bytes.
class LastLine {
 public:
  static constexpr std::size_t kMaxLine = 1000;

  void Feed(std::string_view text);
  // The line without trailing white space; empty when there was none.
  std::string Get() const;
  void Clear();
  // The scanner's line that says its engine runs unconfined, or only partly confined,
  // without the program's name ("the engine runs unconfined: ..."); empty when none.
  const std::string& UnconfinedNotice() const { return notice_; }
  // The scanner's lines that name a virus base it did not use ("virus base PATH:
  // cannot be read"), without the program's name; the first kMaxBases of them.
  static constexpr std::size_t kMaxBases = 100;
  const std::vector<std::string>& UnusedBases() const { return unused_bases_; }

 private:
  std::string current_;
  std::string last_;
  bool current_cut_ = false;
  std::string notice_;
  std::vector<std::string> unused_bases_;
};
