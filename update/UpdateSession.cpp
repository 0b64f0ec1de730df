/*
 * Tracks one update through the phases Idle, Running and Stopping, and turns the updater's end
 * into the text and flags the window needs. Begin, RequestStop and End are called in that order;
 * each returns false or nothing when the phase does not fit, so a repeated press or a second end
 * changes nothing. End always returns the session to Idle.
 */
#include "UpdateSession.h"

#include <glib/gi18n.h>

#include "UpdaterText.h"

namespace {

// The updater's own words for a failed run; such a line is shown as it is.
constexpr const char* kUpdaterFailurePrefix = "Update failed:";

// g_strdup_printf allocates a GLib buffer, which is copied into the string and then freed.
std::string Printf(const char* format, const std::string& argument) {
  gchar* text = g_strdup_printf(format, argument.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

std::string Printf(const char* format, int argument) {
  gchar* text = g_strdup_printf(format, argument);
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

// Success is checked before the stop flag, so an updater that exits with 0 after Stop still shows
// its last line.
std::string UpdateStatusText(const UpdaterExit& exit, const std::string& last_line, bool stop_requested) {
  switch (exit.kind) {
    case UpdaterExit::NotFound:
      return _("updater not found");
    case UpdaterExit::CannotRun:
      return Printf(_("Update failed: %s"), exit.reason);
    case UpdaterExit::Exited:
    case UpdaterExit::Signalled:
      break;
  }
  if (exit.Succeeded()) return ShownUpdaterLine(last_line);
  if (stop_requested) return _("Update stopped");
  if (!last_line.empty()) {
    // rfind with position 0 tests for a prefix, so "Update failed: x" never becomes "Update
    // failed: Update failed: x".
    if (last_line.rfind(kUpdaterFailurePrefix, 0) == 0) return ShownUpdaterLine(last_line);
    return Printf(_("Update failed: %s"), ShownUpdaterLine(last_line));
  }
  if (exit.kind == UpdaterExit::Signalled)
    return Printf(_("Update failed: the updater was ended by signal %d"), exit.code);
  return Printf(_("Update failed: the updater ended with status %d"), exit.code);
}

bool UpdateSession::Begin() {
  if (phase_ != Phase::Idle) return false;
  phase_ = Phase::Running;
  return true;
}

bool UpdateSession::RequestStop() {
  if (phase_ != Phase::Running) return false;
  phase_ = Phase::Stopping;
  return true;
}

std::optional<UpdateOutcome> UpdateSession::End(const UpdaterExit& exit, const UpdaterOutput& output) {
  if (phase_ == Phase::Idle) return std::nullopt;
  // The stop flag is read before the phase resets, so a stopped run is never marked failed.
  const bool stop_requested = phase_ == Phase::Stopping;
  phase_ = Phase::Idle;
  UpdateOutcome outcome;
  outcome.values = output.Values();
  outcome.status_text = UpdateStatusText(exit, output.LastLine(), stop_requested);
  outcome.failed = !exit.Succeeded() && !stop_requested;
  return outcome;
}
