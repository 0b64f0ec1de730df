/*
 * Records the start and end of each check or cure in the user's store, and keeps the id of the run
 * started last for the result view.
 */
#include "RunRecorder.h"

#include <ctime>

#include "ConfHolder.h"
#include "UserRecords.h"

namespace kx::records {

namespace {
std::int64_t latest_run = 0;
}

std::int64_t RecordRunStart(bool cure, const std::vector<std::string>& targets) {
  // Cleared first, so a refused store leaves LatestRunId at 0 rather than at an earlier run.
  latest_run = 0;
  quarantine::Store* store = UserStore(TellRefusal::Later);
  if (store == nullptr) return 0;
  quarantine::Run run;
  run.started = static_cast<std::int64_t>(std::time(nullptr));
  run.cure = cure;
  run.mode = getMainConf().GetValueS("GUI_CheckMode");
  run.targets = targets;
  const std::string log = getMainConf().GetValueS("LogFileName");
  // "syslog" is no file the window could show.
  if (log != "syslog") run.log_file = log;
  latest_run = store->BeginRun(run);
  return latest_run;
}

void RecordRunEnd(const quarantine::Run& end, const std::vector<quarantine::RunRow>& rows) {
  // Id 0 is a run that was never recorded, and nothing is written for it.
  if (end.id == 0) return;
  if (quarantine::Store* store = UserStore(TellRefusal::Later)) store->EndRun(end, rows);
}

std::int64_t LatestRunId() { return latest_run; }

}  // namespace kx::records
