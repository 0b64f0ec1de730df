// The state of the virus signatures the scanner will load, read from the bases
// themselves without loading them: how many signatures, from which bases, how old
// the newest are, and whether only the shipped test signature is there. The main
// window shows it at a glance. Plain C++: tests drive it without a display.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ConfHolder.h"

struct SignatureBase {
  enum class Source {
    TestSignature,  // the shipped EICAR test base
    SystemClamAV,   // ClamAV's databases, kept by the system's freshclam
    OwnUpdate,      // fetched by the user's own updates
    Other,          // a base the user named
  };
  std::string name;       // the file name as the VirusBase mask found it ("daily.cld.vdb")
  std::string database;   // the database it holds ("daily", "eicar")
  Source source = Source::Other;
  std::int64_t signatures = 0;
  std::time_t built = 0;  // when its signatures were made (a signed database's header), or its file's time
  std::string problem;    // why it cannot be read; empty when it can
};

struct SignatureState {
  std::vector<SignatureBase> bases;  // in the order the masks find them
  std::int64_t signatures = 0;       // of the bases that can be read
  std::time_t newest = 0;            // of the bases that can be read, the test signature
                                     // left out beside others; 0 when none

  bool OnlyTestSignature() const;
  bool AnyUnreadable() const;
  // Whether the user must be warned: no real signatures, a base that cannot be read,
  // or signatures more than a week old.
  bool NeedsAttention(std::time_t now) const;
};

// Reads the bases named by `masks` (shell wildcards, as VirusBase holds them);
// `update_dir` is the user's update directory (GUI_LocalUpdatePath).
SignatureState ReadSignatureState(const StringList& masks, const std::string& update_dir);
SignatureState ReadSignatureState(const ConfHolder& settings);

// The text the main window shows for `state` at `now`, translated.
std::string SignatureStateText(const SignatureState& state, std::time_t now);
