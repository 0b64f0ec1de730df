// Progress of a scan run, estimated in bytes: a counting thread sums the sizes of
// the files below the targets (total); the parser adds the size of every top-level
// object the scanner reports (done). Plain C++, shared between two threads.
#pragma once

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
void* FileNum(void* targets);

// Run control: starts FileNum on a copy of the targets, after making sure the
// thread of an earlier run has ended; resets both counters first.
void StartFileCounting(const std::deque<std::string>& targets);
// Asks the counting thread to stop after its current path and resets both counters.
void StopFileCounting();
// Waits for the counting thread, if any, to end (it stops early once asked to).
void JoinFileCounting();
// Whether a counting thread is between its start and its end.
bool FileCountingRuns();
