// The resident engine: one process per user that keeps the compiled engine between
// runs of the scanner, so that a check with a large set of bases does not load and
// compile them every time.
//
// The scanner the front-end starts (the client) reaches the engine through a socket
// in a directory only its user can enter ("$XDG_RUNTIME_DIR/korvex", else
// "~/.korvex/engine"), and starts it when there is none. For each run the engine
// forks a job: a child that shares the compiled engine's memory (copy on write),
// takes over the client's standard output, standard error and working directory,
// and runs the very code of a run without the engine (Runner), so that its output,
// log and exit status are those of that run. The client relays the stop signals to
// the job and ends with the job's status. The engine ends when it has been idle for
// the time the settings give (`ResidentEngineIdle`, minutes; 0: every run loads the
// bases itself, and no engine is kept).
//
// Before each job the engine compares what it loaded with the bases that the run's
// settings name (each file's identity, size and times, and the entries of a base
// directory): when they differ it frees its engine and loads the new one, and the
// run waits for that, as a run without the engine waits for its own load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Bases.h"
#include "ScanEngine.h"
#include "Arguments.h"
#include "EngineSettings.h"

namespace kx::engine {

// The program's argument that makes it the resident engine: "korvex --engine DIR".
inline constexpr const char* kEngineSwitch = "--engine";

// An engine with its bases loaded and compiled, and what the load had to say: a run
// that uses it reports exactly what a run that loaded it itself would.
struct LoadedEngine {
  std::unique_ptr<ScanEngine> engine;
  bool ready = false;
  std::string error;
  std::vector<std::string> problems;
  unsigned signatures = 0;
  std::string messages;     // what the engine wrote on standard error while loading
  std::string fingerprint;  // of the bases it was loaded from (BaseFingerprint)
};

// Creates the engine for the settings, loads the bases they name and compiles it.
void LoadEngine(const EngineSettings& settings, const std::string& work_dir, LoadedEngine* loaded);

// What identifies the bases of a plan for the engine: every base's path and kind,
// its device, inode, size, modification and change times, the same for the entries
// of a base directory, and the plan's problems. Equal fingerprints: the same engine.
std::string BaseFingerprint(const BasePlan& plan);

// A run that a job of the resident engine carries out: the engine it shares and the
// connection to its client (over which stops come, and whose end means the client
// is gone).
struct ResidentJob {
  LoadedEngine* engine = nullptr;
  int connection = -1;
  // When the run is confined: the link to the client, which writes the log and removes
  // files on the job's request (see Supervisor), and the work directories it made
  // (the one in memory empty when it has none).
  int requests = -1;
  int replies = -1;
  std::string work_dir;
  std::string memory_dir;
};

// Where a run goes once the engine is at hand, just before the scanning threads
// start (the job is confined by then): from here on the job also watches
// its client.
void StartWatchingClient(const ResidentJob& job);

// The outcome of running a check or cure through the resident engine.
struct ResidentOutcome {
  bool ran = false;       // the run is over, with `status`
  int status = 0;
  bool stop_came = false;  // a stop signal came before the run could be handed over
  std::string fallback;   // why the engine was not used, for the log (empty: by the settings)
};

// The client's side: hands the run described by the command line to the user's
// resident engine, starting one when needed. `ran` false: the run is to be done
// here, as without an engine. The stop signals are blocked on return.
ResidentOutcome RunThroughResidentEngine(const CommandLine& command);

// The engine's side: "korvex --engine DIR". Returns the program's exit status.
int ServeEngine(const std::string& dir);

// The directory of the user's engine, made when missing: only the user may enter
// it. Empty with `*problem` set when there is none that is private.
std::string EngineDirectory(std::string* problem);

}  // namespace kx::engine
