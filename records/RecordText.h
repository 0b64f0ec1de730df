// How the quarantine's items and the history's runs read in their windows: one line
// per column, whatever bytes the names hold. Plain C++ and GLib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarantineStore.h"

namespace kx::records {

// The columns of one quarantined item.
struct ItemText {
  std::string name;    // the file's own name
  std::string folder;  // where it was
  std::string threat;
  std::string date;
  std::string size;
};
ItemText TextOfItem(const quarantine::Item& item);

// The columns of one run.
struct RunText {
  std::string started;
  std::string kind;     // "Check" or "Cure", with the check mode
  std::string targets;  // the first targets, and how many more
  std::string found;    // infected, and what went to the quarantine or away
  std::string ending;   // finished, stopped, or failed with the reason
};
RunText TextOfRun(const quarantine::Run& run);

// A moment as the user's locale writes date and time.
std::string DateText(std::int64_t seconds);

// What a result row's status names as found (the threat's name after "infected
// with" and the other detection phrases); empty when it names none.
std::string ThreatOfStatus(const std::string& status);

}  // namespace kx::records
