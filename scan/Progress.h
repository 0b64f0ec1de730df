// Progress of a scan run, estimated in bytes: a counting thread sums the sizes of
// the files below the targets (total); the parser adds the size of every top-level
// object the scanner reports (done). Plain C++, shared between two threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// True exactly when total and done are both non-zero.
bool Fraction();
// done / total, at most 1.0; meaningful only when Fraction() is true.
double Progress();
// Adds a reported top-level object's size to done.
void AddFilesSize(unsigned long bytes);
// Reads both counters.
void GetT(std::uint64_t& total, std::uint64_t& done);

// Adds the sizes of these reported top-level objects to done. The files' status is
// read on a thread of its own, so a flood of reports never waits on the file
// system; sizes of a run that has since been stopped or restarted are dropped, and
// so are those beyond a bounded backlog when reports outpace the file system.
void CountReportedSizes(std::vector<std::string> paths);
// Waits until every size handed to CountReportedSizes so far has been counted.
void WaitForReportedSizes();

// The counting thread's body: walks the targets (a std::deque<std::string>*)
// breadth-first, raising total once per path taken. Returns the address of total.
// Called directly it walks on the calling thread, as the run's current walk.
void* FileNum(void* targets);

// Run control, from the main thread; none of these waits for a walk. Starting
// stops the earlier walk (it ends by itself, between two directory entries, and
// changes total no more), resets both counters and starts a walk of a copy of the
// targets on a thread of its own.
void StartFileCounting(const std::deque<std::string>& targets);
// Asks the current walk to stop and resets both counters.
void StopFileCounting();
// Waits at most `timeout` for the current walk to end; true when it has.
bool WaitForFileCounting(std::chrono::milliseconds timeout);
// Waits for the current walk, however long it takes.
void JoinFileCounting();
// Whether the current walk has not ended yet.
bool FileCountingRuns();
