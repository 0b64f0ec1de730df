/*
 * Runs one update in a fixed order. It refuses foreign directories, makes the update directory and
 * takes an exclusive flock there. Only then does it clear leftovers, read both lists and make a
 * temporary directory. Next it sets up libfreshclam, fetches the mirror databases and then the url
 * files, and lets Finish publish links, record the time, print counts and pick the exit status.
 * Run carries failures, brought files and database names between these steps. StepOutput sends
 * every line to the output descriptor and, stamped with the time, to the log.
 */
#include "Updater.h"

#include <clamav.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The library's header does not declare its functions for C++ itself.
extern "C" {
#include <libfreshclam.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "BaseLinks.h"
#include "Bases.h"
#include "FileIO.h"
#include "FileNames.h"
#include "Proxy.h"
#include "SignatureCount.h"
#include "UpdateList.h"

namespace kx::updater {

namespace {

// The time of the newest update that brought something, in seconds since the epoch.
constexpr const char* kLastUpdateFile = "last-update";
// Lives in update_dir; the flock on it is held for the whole run.
constexpr const char* kLockFile = "updater.lock";

std::string Shown(const std::string& text) { return kx::DisplayName(text); }

// timeout appears only in the connection message; unlisted codes fall back to the library's own
// text.
std::string Reason(fc_error_t status, int timeout) {
  switch (status) {
    case FC_ECONNECTION:
      return "no connection, or no answer within " + std::to_string(timeout) + " seconds";
    case FC_EFAILEDGET: return "the server did not send the file";
    case FC_EEMPTYFILE: return "the server sent an empty file";
    case FC_EBADCVD: return "the database failed its signature check";
    case FC_ETESTFAIL: return "libclamav refuses the database (damaged or not a signature database)";
    case FC_EMIRRORNOTSYNC: return "the mirror sent an older database than it announced";
    case FC_EFORBIDDEN: return "the server refused the request";
    case FC_ERETRYLATER: return "the server asks to try again later";
    case FC_EDBDIRACCESS:
    case FC_EDIRECTORY: return "the update directory cannot be used";
    default: return fc_strerror(status);
  }
}

// Every database the library brings is loaded by libclamav before it replaces the
// old one; one it refuses never reaches the update directory.
fc_error_t TestDownloadedDatabase(const char* file_name, void*) {
  // Registered after fc_initialize. Any failed test is reported as FC_ETESTFAIL, so Reason shows
  // one message for all of them.
  return fc_test_database(file_name, 1) == FC_SUCCESS ? FC_SUCCESS : FC_ETESTFAIL;
}

// "/var/x//" becomes "/var/x"; a lone "/" stays.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file a mirror database is kept in: "<name>.cld" or "<name>.cvd", whichever the
// library made last.
std::string MirrorFileName(const std::string& update_dir, const std::string& database) {
  // ".cvd" is looked at first, and ">=" lets ".cld" win when both have the same time. The result
  // is empty when neither file exists.
  std::string chosen;
  time_t newest = 0;
  for (const char* extension : {".cvd", ".cld"}) {
    const std::string name = database + extension;
    struct stat info {};
    if (stat(kx::JoinPath(update_dir, name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (chosen.empty() || info.st_mtime >= newest)) {
      chosen = name;
      newest = info.st_mtime;
    }
  }
  return chosen;
}

// Empty when the time cannot be converted; 32 bytes hold the 19 characters of the format.
std::string LocalTime(time_t when) {
  struct tm local {};
  char text[32];
  if (localtime_r(&when, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return std::string();
  return text;
}

// A missing or unreadable file, non-numeric text or a value of 0 or below all give 0, which
// callers take as no update yet.
time_t ReadLastUpdate(const std::string& update_dir) {
  std::ifstream in(kx::JoinPath(update_dir, kLastUpdateFile));
  long long seconds = 0;
  if (!(in >> seconds) || seconds <= 0) return 0;
  return static_cast<time_t>(seconds);
}

// The new time is written beside the old file and renamed over it, so a reader never sees half a
// number. If the flush fails the old file stays as it was.
void WriteLastUpdate(const std::string& update_dir, time_t when) {
  const std::string path = kx::JoinPath(update_dir, kLastUpdateFile);
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << static_cast<long long>(when) << "\n";
    if (!out.flush()) return;
  }
  // Runs after the block has closed the stream.
  std::rename(fresh.c_str(), path.c_str());
}

// The separator goes only between items: {"a","b"} with ", " gives "a, b".
std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Reads the lists that exist into `sources`; gives their shown names.
std::vector<std::string> ReadLists(const std::vector<std::string>& lists, UpdateSources* sources,
                                   const StepOutput& out) {
  // Every non-empty list name is shown, even one that does not exist, so the no-source message
  // names both lists.
  std::vector<std::string> shown;
  for (const std::string& list : lists) {
    if (list.empty()) continue;
    shown.push_back(Shown(list));
    struct stat info {};
    // A list that does not exist is skipped without a problem.
    if (stat(list.c_str(), &info) != 0) continue;
    std::ifstream in(list, std::ios::binary);
    // A directory or unopenable file is a problem, and it later keeps other bases' links in place.
    if (S_ISDIR(info.st_mode) || !in.is_open()) {
      sources->problems.push_back(Shown(list) + ": cannot be read");
      continue;
    }
    out.Line("Reading the update list " + Shown(list));
    // Problems name the list by its base name only.
    ReadUpdateList(in, Shown(kx::BaseName(list)), sources);
  }
  return shown;
}

// The run after the lock is held; `failures` collects the reasons of what failed.
struct Run {
  // Held by reference, so a Run must not outlive conf or out.
  const ConfHolder& conf;
  const StepOutput& out;
  std::string update_dir;
  std::string bases_dir;
  int timeout = 30;
  std::vector<std::string> failures;
  std::vector<std::string> brought;
  // A set, so a file reached by two routes is published once.
  std::set<std::string> databases;  // file names in update_dir the bases are made of

  void FetchFromMirrors(const UpdateSources& sources);
  void FetchUrls(const UpdateSources& sources);
  // Whether the lists were read whole; otherwise no base loses its link.
  bool lists_whole = true;
  // Must run while temp_dir still exists, since the signature count works in it.
  int Finish(const std::string& temp_dir);
};

// Without mirrors the DNS server is not asked either.
void Run::FetchFromMirrors(const UpdateSources& sources) {
  if (sources.mirrors.empty()) return;
  char* dns_update_info = nullptr;
  char* new_version = nullptr;
  if (!sources.dns_server.empty()) {
    out.Line("Asking " + Shown(sources.dns_server) + " for the database versions");
    if (fc_dns_query_update_info(sources.dns_server.c_str(), &dns_update_info, &new_version) != FC_SUCCESS)
      out.Line("No answer from " + Shown(sources.dns_server) + "; the mirrors are asked instead");
  }
  std::vector<char*> servers;
  // The pointers lead into sources.mirrors, which outlives every call below.
  for (const std::string& mirror : sources.mirrors) servers.push_back(const_cast<char*>(mirror.c_str()));
  // Without a DNS answer the mirror is asked the way a private mirror is (the
  // database's header first, ".cld" before ".cvd").
  const int private_mirror = dns_update_info == nullptr ? 1 : 0;
  for (const std::string& database : sources.DatabasesToFetch()) {
    out.Line("Checking " + database + " at " + Shown(Joined(sources.mirrors, ", ")));
    int updated = 0;
    const fc_error_t status =
        fc_update_database(database.c_str(), servers.data(), static_cast<uint32_t>(servers.size()), private_mirror,
                           dns_update_info, 0, nullptr, &updated);
    // The file is looked up whatever the status, so a database still on disk from before keeps its
    // link even when this fetch failed.
    const std::string file = MirrorFileName(update_dir, database);
    if (!file.empty()) databases.insert(file);
    if (status != FC_SUCCESS) {
      const std::string reason = database + ": " + Reason(status, timeout);
      out.Line(reason + (file.empty() ? "" : "; the old " + file + " stays in use"));
      failures.push_back(reason);
    } else if (updated != 0) {
      out.Line("Fetched " + (file.empty() ? database : file));
      brought.push_back(file.empty() ? database : file);
    } else {
      out.Line(database + " is up to date");
    }
  }
  // Both may still be null when no DNS answer came; free does nothing then.
  std::free(dns_update_info);
  std::free(new_version);
}

void Run::FetchUrls(const UpdateSources& sources) {
  for (const std::string& url : sources.urls) {
    const std::string file = UrlFileName(url);
    out.Line("Checking " + Shown(url));
    int updated = 0;
    const fc_error_t status = fc_download_url_database(url.c_str(), nullptr, &updated);
    // Checked after the download, so a url fetched for the first time is published at once.
    const bool present = IsFile(kx::JoinPath(update_dir, file));
    if (present) databases.insert(file);
    if (status != FC_SUCCESS) {
      const std::string reason = Shown(file) + ": " + Reason(status, timeout);
      out.Line(reason + (present ? "; the old " + Shown(file) + " stays in use" : ""));
      failures.push_back(reason);
    } else if (updated != 0) {
      out.Line("Fetched " + Shown(file));
      brought.push_back(Shown(file));
    } else {
      out.Line(Shown(file) + " is up to date");
    }
  }
}

int Run::Finish(const std::string& temp_dir) {
  // With lists not read whole, links to bases no longer listed are kept.
  for (const std::string& problem : PublishBases(update_dir, bases_dir, databases, lists_whole)) {
    out.Line(problem);
    failures.push_back(problem);
  }
  // Written only when something new arrived, so "Last update" is the time of the newest update
  // that brought a file.
  if (!brought.empty()) WriteLastUpdate(update_dir, std::time(nullptr));

  out.Line(std::string("Engine version: ") + cl_retver());
  // temp_dir serves as CountSignatures' work directory, which is why RemoveTree comes after
  // Finish.
  out.Line("Total virus records: " + std::to_string(CountSignatures(conf.GetList("VirusBase"), temp_dir)));
  if (const time_t last = ReadLastUpdate(update_dir); last != 0) out.Line("Last update: " + LocalTime(last));

  if (!failures.empty()) {
    // Only the first failure is named; reasons that end the whole run are inserted at the front to
    // be that one.
    out.Line("Update failed: " + failures.front() + (failures.size() > 1 ? " (and more, see above)" : ""));
    return kExitFailed;
  }
  if (brought.empty()) {
    out.Line("The virus bases are up to date");
    return kExitOk;
  }
  out.Line("Update finished: " + Joined(brought, ", "));
  return kExitOk;
}

}  // namespace

// Each line is flushed to the log at once, so the log is current even if the process ends right
// after.
void StepOutput::Line(const std::string& text) const {
  // Nothing from the network reaches the output as control bytes.
  const std::string line = kx::DisplayName(text) + "\n";
  kx::WriteAll(out_fd_, line);
  if (log_ != nullptr) {
    const std::string stamp = LocalTime(std::time(nullptr));
    std::fprintf(log_, "%s %s", stamp.c_str(), line.c_str());
    std::fflush(log_);
  }
}

int RunUpdate(const ConfHolder& conf, const StepOutput& out) {
  // Fields are filled in declaration order: update_dir from GUI_LocalUpdatePath, bases_dir and
  // timeout just below.
  Run run{conf, out, Trimmed(conf.GetValueS("GUI_LocalUpdatePath")), std::string(), 30, {}, {}, {}};
  const std::string kvl = conf.GetValueS("UD_KvlFile");
  // The bases directory is the one holding the main update list.
  run.bases_dir = Trimmed(kx::DirName(kvl));
  // A timeout below 1 second becomes 1.
  run.timeout = std::max<std::int32_t>(conf.GetInt("UD_Timeout", 30), 1);

  // Without a home the tree lies where anyone may have made it first: nothing is
  // fetched into, or linked from, a tree or directory that may be another user's.
  for (const std::string& dir : {conf.GetValueS("GUI_GUIBaseDir"), run.update_dir, run.bases_dir}) {
    struct stat info {};
    // Only entries that already exist are checked; a missing one is made later by this run.
    if (lstat(Trimmed(dir).c_str(), &info) == 0 && conf.IsForeignTreeEntry(Trimmed(dir))) {
      out.Line("Update failed: " + ConfHolder::ForeignTreeEntryMessage(Shown(dir)));
      return kExitFailed;
    }
  }
  // Directories made here get mode 0700; an empty path is refused outright.
  if (run.update_dir.empty() || g_mkdir_with_parents(run.update_dir.c_str(), 0700) != 0) {
    out.Line("Update failed: the update directory " + Shown(run.update_dir) + " cannot be made: " +
             std::strerror(errno));
    return kExitFailed;
  }
  // One run at a time: a second one would take the first one's files for leftovers.
  const int lock = open(kx::JoinPath(run.update_dir, kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a second run fail at once instead of waiting; the lock ends with close below or
  // with the process.
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    out.Line(lock < 0 ? "Update failed: " + Shown(run.update_dir) + " cannot be used: " + std::strerror(errno)
                      : "Update failed: another update is running");
    if (lock >= 0) close(lock);
    return kExitFailed;
  }
  // After the lock, so anything with the temporary prefixes can only be from a run that was cut
  // short.
  RemoveLeftovers(run.update_dir, run.bases_dir);

  UpdateSources sources;
  const std::vector<std::string> lists =
      ReadLists({kvl, conf.GetValueS("UD_CustomKvlFile")}, &sources, out);
  for (const std::string& problem : sources.problems) {
    out.Line(problem);
    run.failures.push_back(problem);
  }
  // Any problem in either list, an unreadable list included, keeps other links from being removed.
  run.lists_whole = sources.problems.empty();

  // mkdtemp replaces the "XXXXXX" in place, which is why the string is writable.
  std::string temp_dir = kx::JoinPath(run.update_dir, std::string(kTempDirPrefix) + "XXXXXX");
  if (mkdtemp(temp_dir.data()) == nullptr) {
    out.Line("Update failed: no temporary directory in " + Shown(run.update_dir) + ": " + std::strerror(errno));
    return kExitFailed;
  }

  if (!sources.HasSource()) {
    // The reason of this run's end, whatever else the lists said.
    run.failures.insert(run.failures.begin(), "no update source is enabled in " + Joined(lists, " and "));
  } else {
    const std::string log_file = conf.GetValueS("UD_LogFileName");  // opened by the caller when it can be
    const std::string level = conf.GetValueS("UD_LogLevel");
    const Proxy proxy = ProxyFromEnvironment();
    const std::string proxy_login = conf.GetValueS("UD_ProxyLogin");
    const std::string proxy_password = conf.GetValueS("UD_ProxyPassword");

    fc_config config{};
    // The library's own messages go to the log and, errors only, to standard error.
    config.msgFlags = FC_CONFIG_MSG_QUIET;
    config.logFlags = FC_CONFIG_LOG_TIME;
    // Any other level leaves the library's log at its normal detail.
    if (level == "Debug" || level == "Info" || level == "Verbose") config.logFlags |= FC_CONFIG_LOG_VERBOSE;
    if (level == "Error") config.logFlags |= FC_CONFIG_LOG_NOWARN;
    // One attempt per transfer; a failed database waits for the next run.
    config.maxAttempts = 1;
    config.connectTimeout = static_cast<uint32_t>(run.timeout);
    config.requestTimeout = static_cast<uint32_t>(run.timeout);
    // The library logs to the file only when out has a log open.
    if (out.Logging()) config.logFile = log_file.c_str();
    if (!proxy.host.empty()) {
      config.proxyServer = proxy.host.c_str();
      // A port of 0 leaves the library's default.
      config.proxyPort = proxy.port;
      out.Line("Using the proxy server " + Shown(proxy.host) + ":" + std::to_string(proxy.port));
    }
    // Proxy credentials are set whenever a login is configured, whether or not a proxy host was
    // found.
    if (!proxy_login.empty()) {
      config.proxyUsername = proxy_login.c_str();
      config.proxyPassword = proxy_password.c_str();
    }
    // These c_str pointers must stay valid until fc_cleanup; the strings are all alive in this
    // scope.
    config.databaseDirectory = run.update_dir.c_str();
    config.tempDirectory = temp_dir.c_str();

    const fc_error_t status = fc_initialize(&config);
    if (status != FC_SUCCESS) {
      // Inserted at the front so the final message names it.
      run.failures.insert(run.failures.begin(), std::string("the update library cannot start: ") + fc_strerror(status));
    } else {
      fc_set_fccb_download_complete(TestDownloadedDatabase);
      run.FetchFromMirrors(sources);
      run.FetchUrls(sources);
      // The library is shut down before Finish publishes and counts.
      fc_cleanup();
    }
  }
  const int exit_status = run.Finish(temp_dir);
  RemoveTree(temp_dir);
  close(lock);
  return exit_status;
}

}  // namespace kx::updater
