#include "Runner.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Arguments.h"
#include "Bases.h"
#include "ConfHolder.h"
#include "Confinement.h"
#include "FileIO.h"
#include "OutputLine.h"
#include "OutputText.h"
#include "Pipeline.h"
#include "ResidentEngine.h"
#include "ScanEngine.h"
#include "ScanLog.h"
#include "EngineSettings.h"
#include "StopSignals.h"
#include "Supervisor.h"
#include "Walker.h"
#include "WorkFiles.h"

#ifndef KX_VERSION
#define KX_VERSION "0"
#endif

namespace kx::engine {

namespace {

// Far more than the front-end ever writes; beyond it a file is not what it seems.
constexpr std::size_t kMaxSettingsFile = 4u << 20;
constexpr std::size_t kMaxTargetList = 64u << 20;


int ExitStatus(std::uint64_t infected, std::uint64_t errors) { return infected > 0 ? 1 : errors > 0 ? 2 : 0; }

// How long after the first stop signal the run may take to end by itself; then the
// signal thread ends it (StopSignals). The pipeline gives the objects at hand less
// (Pipeline::kStopGrace), so a run that is not stuck ends on its own.
constexpr std::chrono::milliseconds kOverdue{400};
constexpr std::chrono::milliseconds kSealPatience{50};

// What the end of a run needs, made before the signal thread, so that a stop can
// end the run from there when the run itself cannot.
struct RunEnd {
  ScanLog log;
  std::string work_dir;
  std::string memory_dir;
  std::atomic<Pipeline*> pipeline{nullptr};
  std::atomic<bool> claimed{false};

  // True for the first caller only: that one ends the run, the other must not touch
  // what the run owns any more.
  bool Claim() { return !claimed.exchange(true); }
};

void LogStatistics(ScanLog& log, const Pipeline& pipeline, bool stopped) {
  log.Line("Objects: " + std::to_string(pipeline.objects()) + ", infected: " + std::to_string(pipeline.infected()) +
           ", errors: " + std::to_string(pipeline.errors()) + (stopped ? " (stopped)" : ""));
}

// The end of a stopped run that does not wait for threads still in the engine: the
// last lines are written, the log completed and the work directory removed.
void WriteStoppedEnd(RunEnd& end) {
  if (Pipeline* pipeline = end.pipeline.load()) {
    pipeline->Seal(kSealPatience);
    LogStatistics(end.log, *pipeline, true);
  } else {
    end.log.Line("Stopped before scanning (stopped)");
  }
  end.log.Line("Scan ended at " + ScanLog::Now());
  end.log.Close();
  RemoveTreeInUse(end.work_dir);
  RemoveTreeInUse(end.memory_dir);
}

[[noreturn]] void EndNow(RunEnd& end) {
  WriteStoppedEnd(end);
  _exit(kExitInterrupted);
}

// The run's own end of a path where the signal thread may have claimed the end
// already: that one is ending the process, so this thread waits for it.
int Ended(RunEnd& end, int status) {
  if (!end.Claim())
    for (;;) pause();
  return status;
}

// Where a confined run may write: its work directory, or the temporary directory
// that holds it when that is the private one of the settings (TempPath), so that the
// engine can make its work directory again when a cleaner of old temporary files
// removed it (see ScanEngine). A shared one (the system's) is never writable as a
// whole.
std::string WritableDir(const std::string& work_dir, const std::string& temp_path) {
  const std::size_t slash = work_dir.rfind('/');
  if (temp_path.empty() || slash == std::string::npos || slash == 0) return work_dir;
  const std::string parent = work_dir.substr(0, slash);
  struct stat temp {}, holder {};
  if (stat(temp_path.c_str(), &temp) != 0 || lstat(parent.c_str(), &holder) != 0) return work_dir;
  const bool same = temp.st_dev == holder.st_dev && temp.st_ino == holder.st_ino;
  const bool private_dir = S_ISDIR(holder.st_mode) && holder.st_uid == geteuid() && (holder.st_mode & 0077) == 0;
  return same && private_dir ? parent : work_dir;
}

// The stop signals, as the resident engine's client blocks them.
void UnblockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

std::vector<std::string> ParseTargets(std::string_view text) {
  std::vector<std::string> targets;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A list written with CR LF line ends: a name's own carriage return is written
    // escaped, so a raw one is only ever the line's end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Entries are written with the output's escape, so that a name may hold any byte.
    if (!line.empty()) targets.push_back(DecodeOutputText(line));
  }
  return targets;
}

int RunScanner(int argc, const char* const* argv) {
  if (argc == 3 && std::strcmp(argv[1], kEngineSwitch) == 0) return ServeEngine(argv[2]);
  const std::optional<CommandLine> command = ParseCommandLine(argc, argv);
  if (!command) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  ResidentOutcome outcome = RunThroughResidentEngine(*command);
  if (outcome.ran) return outcome.status;
  RunNote note;
  note.log_line = outcome.fallback.empty() ? std::string() : "Resident engine not used: " + outcome.fallback;
  note.stop_came = outcome.stop_came;
  return RunScan(*command, nullptr, note);
}

int RunScan(const CommandLine& run, ResidentJob* job, const RunNote& note) {
  const CommandLine* command = &run;
  RunEnd end;
  StopSignals stop_signals;
  // The client of the resident engine blocked them; one that came meanwhile was
  // taken and is given again, now that the run's own handling is in place.
  UnblockStopSignals();
  if (note.stop_came) raise(SIGUSR1);
  stop_signals.SetOverdueAction(
      [&end] {
        if (end.Claim()) EndNow(end);
      },
      kOverdue);

  ConfHolder store;
  std::string text;
  std::string problem;
  if (!ReadStartUpFile(command->settings_file, kMaxSettingsFile, &text, &problem)) {
    std::fprintf(stderr, "korvex: cannot read the settings file %s: %s\n", command->settings_file.c_str(),
                 problem.c_str());
    return Ended(end, 2);
  }
  {
    std::istringstream in(text);
    store.ReadIniStream(in);
  }
  const EngineSettings settings = SettingsFromStore(store);
  if (!ReadStartUpFile(command->target_list, kMaxTargetList, &text, &problem)) {
    std::fprintf(stderr, "korvex: cannot read the target list %s: %s\n", command->target_list.c_str(),
                 problem.c_str());
    return Ended(end, 2);
  }
  const std::vector<std::string> targets = ParseTargets(text);
  text.clear();
  text.shrink_to_fit();

  // Threads take the priority of the thread that starts them, so it is set first.
  // Raising it needs a privilege; without one the scan runs at the priority it has.
  setpriority(PRIO_PROCESS, 0, settings.nice_value);

  // A job of the resident engine whose client confines it has its work directory
  // from the client, which removes it when the job has ended.
  const std::string work_dir =
      job != nullptr && !job->work_dir.empty() ? job->work_dir : MakeWorkDir(settings.temp_path);
  if (work_dir.empty()) {
    std::fprintf(stderr, "korvex: cannot make a temporary directory under %s\n", settings.temp_path.c_str());
    return Ended(end, 2);
  }
  // The engine's directories of small objects, in memory when the session has a
  // runtime directory; empty otherwise (all go to the work directory).
  const std::string memory_dir =
      job != nullptr && !job->work_dir.empty() ? job->memory_dir : MakeMemoryWorkDir();
  // A stop from here on removes them, whichever thread ends the run.
  end.work_dir = work_dir;
  end.memory_dir = memory_dir;

  // The run goes on in a child that confines itself; this process keeps the log and
  // the removal of files, which the child asks for.
  std::unique_ptr<ParentLink> parent;
  std::string unconfined_why;
  std::string confinement;  // the log's line on it
  if (settings.confine && job != nullptr) {
    // A job of the resident engine: its client, the scanner the front-end started,
    // is the unconfined part and serves the link it handed over with the go.
    if (job->requests >= 0 && job->replies >= 0) {
      parent = std::make_unique<ParentLink>(job->requests, job->replies);
      job->requests = job->replies = -1;
    } else {
      unconfined_why = "the resident engine's job has no link to its scanner.";
    }
  } else if (settings.confine) {
    ConfinedFork fork = ForkConfinedRun();
    if (fork.child > 0) return SuperviseConfinedRun(fork, settings, targets, work_dir, memory_dir);
    if (fork.child == 0)
      parent = std::move(fork.link);
    else
      unconfined_why = std::string("the confined process cannot be started: ") + std::strerror(fork.error) + ".";
  }

  ScanLog& log = end.log;
  if (parent) {
    ParentLink* link = parent.get();
    log.Relay([link](std::string_view line) { link->Log(line); });
    // Before the engine reads a byte of the bases, and before any thread starts (a
    // job of the resident engine has its connection to its client already: the
    // confinement lets no socket be made).
#if defined(__SANITIZE_ADDRESS__)
    // A build with AddressSanitizer checks for leaks at exit by stopping the process's
    // threads with ptrace, which the confinement forbids: the check runs now instead,
    // and not again at exit. Not in a job of the resident engine: a fork of a process
    // whose other threads it lacks, and what their stacks point to would read as lost.
    if (job == nullptr) __lsan_do_leak_check();
#endif
    const kx::ConfinementOutcome outcome = kx::ConfineScanning(WritableDir(work_dir, settings.temp_path), memory_dir);
    if (outcome.why_not.empty()) {
      confinement = "The engine runs confined";
    } else if (outcome.file_system || outcome.system_calls) {
      confinement = "The engine runs partly unconfined: " + outcome.why_not;
    } else {
      confinement = "The engine runs unconfined: " + outcome.why_not;
    }
  } else {
    log.Open(settings);
    confinement = settings.confine ? "The engine runs unconfined: " + unconfined_why
                                   : "The engine runs unconfined: confinement is turned off in the settings";
  }
  log.Line("Scan started at " + ScanLog::Now() + (command->cure ? " (cure)" : " (check)"));
  log.Line(confinement);
  // Said to the window too, unless the user chose it.
  if (settings.confine && confinement != "The engine runs confined") {
    std::string line = "korvex: " + confinement + "\n";
    line[8] = 't';  // "korvex: the engine ..."
    kx::WriteAll(STDERR_FILENO, line);
  }
  if (!note.log_line.empty()) log.Line(note.log_line);

  int status = 2;
  bool claimed = false;
  {
    ScanEngine own_engine;
    ScanEngine* shared_engine = nullptr;
    std::string error;
    std::vector<std::string> problems;
    unsigned signatures = 0;
    bool ready = false;
    // A job of the resident engine uses the engine it shares when that was loaded
    // from exactly the bases these settings name (they may have changed since the
    // engine looked); otherwise it loads its own, like any other run.
    if (job != nullptr && job->engine != nullptr && job->engine->engine &&
        job->engine->fingerprint == BaseFingerprint(PlanBases(settings.virus_base))) {
      LoadedEngine& loaded = *job->engine;
      if (loaded.ready) {
        shared_engine = loaded.engine.get();
        shared_engine->Adopt(settings, work_dir);
      }
      ready = loaded.ready;
      error = loaded.error;
      problems = loaded.problems;
      signatures = loaded.signatures;
      kx::WriteAll(STDERR_FILENO, loaded.messages);
    } else {
      // The engine starts in a process of one thread (see StopSignals); a stop meanwhile
      // is ended by the guard, from its copy of what the end of the run needs.
      stop_signals.GuardStartUp([&end] { WriteStoppedEnd(end); }, kExitInterrupted);
      ready = own_engine.Init(settings, work_dir, &error);
      if (ready) {
        const BasePlan plan = PlanBases(settings.virus_base);
        problems = plan.problems;
        signatures = own_engine.LoadBases(plan, &problems);
        ready = own_engine.Compile(&error);
      }
    }
    ScanEngine& engine = shared_engine != nullptr ? *shared_engine : own_engine;
    stop_signals.EndStartUp();
    // A base that is not used makes the check incomplete: it is named on standard
    // error and in the log, and the run ends with an error status unless something
    // was found.
    for (const std::string& problem : problems) {
      std::fprintf(stderr, "korvex: virus base %s\n", problem.c_str());
      log.Line("Virus base " + problem);
    }

    std::string head;
    if (ready) {
      head += VersionLine("Engine version:", ScanEngine::Version()) + "\n";
      head += VersionLine("Shell version:", KX_VERSION) + "\n";
      head += VersionLine("Total virus records:", std::to_string(signatures)) + "\n";
    }
    if (!ready) {
      std::fprintf(stderr, "korvex: %s\n", error.c_str());
    } else if (signatures == 0) {
      // Scanning without a single signature would report every object clean.
      if (!stop_signals.requested()) kx::WriteAll(STDOUT_FILENO, head);
      std::fprintf(stderr, "korvex: no virus signatures loaded (VirusBase names no usable base)\n");
      log.Line("No virus signatures loaded");
    } else if (!stop_signals.requested()) {
      const bool failed = !kx::WriteAll(STDOUT_FILENO, head);
      for (std::string_view rest = head; !rest.empty();) {
        const std::size_t end_of_line = rest.find('\n');
        log.Line(rest.substr(0, end_of_line));
        rest.remove_prefix(end_of_line + 1);
      }
      engine.UseMemoryDir(memory_dir);
      Pipeline pipeline(engine, settings, command->cure, log);
      if (parent) {
        ParentLink* link = parent.get();
        pipeline.SetFileRemover([link](const std::string& path, const struct stat& scanned, const std::string& threat) {
          return link->Remove(path, scanned, threat);
        });
      }
      end.pipeline = &pipeline;
      stop_signals.Attach(&pipeline);
      if (failed) pipeline.Stop();
      if (job != nullptr) StartWatchingClient(*job);
      // A file that is not in memory yet is waited for while it is read: twice as many
      // threads as cores keep the cores busy meanwhile.
      pipeline.Start(std::clamp(2 * std::thread::hardware_concurrency(), 2u, 8u));
      Walker walker(store, settings, pipeline);
      for (const std::string& target : targets) walker.Target(target);
      const bool all_ended = pipeline.Finish();
      // Threads still in the engine after a stop are not waited for.
      if (!end.Claim()) {
        for (;;) pause();
      }
      claimed = true;
      if (!all_ended) EndNow(end);
      stop_signals.Attach(nullptr);
      end.pipeline = nullptr;
      // A stop signal after the last object came too late to cut anything short.
      LogStatistics(log, pipeline, pipeline.Stopped());
      status = pipeline.Stopped() ? kExitInterrupted
                                  : ExitStatus(pipeline.infected(), pipeline.errors() + (problems.empty() ? 0 : 1));
    } else {
      log.Line("Stopped before scanning (stopped)");
      status = kExitInterrupted;
    }
  }
  if (!claimed) status = Ended(end, status);
  log.Line("Scan ended at " + ScanLog::Now());
  log.Close();
  RemoveTree(work_dir);
  RemoveTree(memory_dir);
  return status;
}

}  // namespace kx::engine
