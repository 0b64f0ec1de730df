// The history's side of a run: its record made when the scanner starts and completed
// when the run ends. The run itself tells what it knows; this keeps the ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarantineStore.h"

namespace kx::records {

// A check or cure starts on `targets`: recorded with the check mode and the
// scanner's log file from the settings. The run's id; 0 when no history is kept
// (the store is refused).
std::int64_t RecordRunStart(bool cure, const std::vector<std::string>& targets);
// The run `end.id` ended: its end, counts, ending and rows.
void RecordRunEnd(const quarantine::Run& end, const std::vector<quarantine::RunRow>& rows);
// The run whose rows the result view shows: the latest one started; 0: none.
std::int64_t LatestRunId();

}  // namespace kx::records
