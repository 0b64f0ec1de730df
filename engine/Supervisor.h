// A confined run in two processes. The child confines itself (ConfineScanning) and
// does all of the run: the bases, the walk, every scan, the output. The parent keeps
// the rights that the child gives up and uses them only on the child's request:
// it writes the log (whose file it may have to move aside) and removes the files
// that a cure or a Delete action decided to remove (or moves them into the user's
// quarantine), each only after checking that the name still leads to the very file
// that was scanned. It parses no content
// and relays the stop signals to the child.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "FileDisposal.h"
#include "ScanLog.h"
#include "EngineSettings.h"

namespace kx::engine {

// The confined process's end of the link to its parent.
class ParentLink {
 public:
  ParentLink(int requests, int replies) : requests_(requests), replies_(replies) {}
  ~ParentLink();
  ParentLink(const ParentLink&) = delete;
  ParentLink& operator=(const ParentLink&) = delete;

  // Lines for the log (several separated by '\n'), however many; the parent writes
  // them.
  void Log(std::string_view lines);
  // Asks the parent to remove (or quarantine) the file scanned under `path`, found
  // to carry `threat`; as FileDisposer::Dispose (the parent logs why it failed).
  Disposed Remove(const std::string& path, const struct stat& scanned, const std::string& threat);

 private:
  bool Send(char kind, std::string_view payload);

  std::mutex mutex_;
  int requests_;
  int replies_;
};

struct ConfinedFork {
  // In the parent the child's id, in the child 0; -1 when there is no child.
  pid_t child = -1;
  int error = 0;
  std::unique_ptr<ParentLink> link;  // the child's
  int requests = -1;                 // the parent's ends
  int replies = -1;
};

// Forks the run in two. Stop signals that come meanwhile reach the child.
ConfinedFork ForkConfinedRun();

// Whether `path` is a target or lies below one (with no "." or ".." after it):
// the only names the parent removes a file under.
bool UnderTargets(const std::string& path, const std::vector<std::string>& targets);
// Whether the settings let a run remove any file at all.
bool MayRemoveFiles(const EngineSettings& settings);

// Serves the requests of a confined run that come on `requests` (log lines, removals,
// answered on `replies`) until the run closes its end. False when the run broke the
// link (a request that is not ours): it is not to be trusted any further. The parent
// of a one-shot run and the client of a job of the resident engine both serve so.
bool ServeConfinedRun(int requests, int replies, const EngineSettings& settings,
                      const std::vector<std::string>& targets, ScanLog& log);

// The parent's part: serves the child until it has ended, removes the work
// directories and returns the run's exit status.
int SuperviseConfinedRun(ConfinedFork& fork, const EngineSettings& settings, const std::vector<std::string>& targets,
                         const std::string& work_dir, const std::string& memory_dir);

}  // namespace kx::engine
