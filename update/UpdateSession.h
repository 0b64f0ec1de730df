// The course of one update, from the Update button to the updater's end, and what
// its end means for the user. Plain C++: tests drive it without a display.
#pragma once

#include <optional>
#include <string>

#include "UpdaterOutput.h"
#include "UpdaterProcess.h"

// What an ended update leaves behind.
struct UpdateOutcome {
  UpdateValues values;      // into the settings store, whatever the end
  std::string status_text;  // for the status bar; empty when there is nothing to say
  bool failed = false;      // it failed, and not because the user stopped it
};

// The status bar's text for an update that ended so, the updater's words in the
// user's language (ShownUpdaterLine). Success: the updater's last line. Failure: that line, with "Update failed: " in front when the line does not
// say so itself; without a line, why the updater ended. A stop the user asked for,
// "Update stopped", unless the updater still ended successfully.
std::string UpdateStatusText(const UpdaterExit& exit, const std::string& last_line, bool stop_requested);

class UpdateSession {
 public:
  enum class Phase {
    Idle,      // no update
    Running,   // Update was pressed; the updater has not ended yet
    Stopping,  // Stop was pressed too; the updater has been told to end
  };

  // Update pressed. True when a new update starts now; false while one runs (its
  // window is brought to the front instead).
  bool Begin();
  // Stop pressed, or the window closed. True when the updater must be told to end
  // now; false when no update runs or it has been told already.
  bool RequestStop();
  // The updater's end arrived. The outcome of the update, once; nothing when no
  // update runs (an end handled already, or one that belongs to no update).
  std::optional<UpdateOutcome> End(const UpdaterExit& exit, const UpdaterOutput& output);

  Phase CurrentPhase() const { return phase_; }

 private:
  Phase phase_ = Phase::Idle;
};
