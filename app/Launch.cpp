/*
 * Starts outside programs without a shell, trying candidate command lines in turn.
 * LaunchUntilOneWorks puts the candidates in a heap-held Attempts record. TryNext spawns the next
 * installed candidate and hands the record to a child watch. OnAttemptEnded either reports success
 * or calls TryNext again with the reason for the failure. Whichever function ends the chain
 * deletes the record right after calling worked or failed.
 */
#include "Launch.h"

#include <glib/gi18n.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

bool Installed(const std::string& program) {
  // A name with a slash is checked as a path for execute permission; a bare name is looked up in
  // PATH.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  gchar* found = g_find_program_in_path(program.c_str());
  g_free(found);
  // Only the pointer value is compared after the free; it is never dereferenced.
  return found != nullptr;
}

std::string NamesOf(const std::vector<CommandLine>& candidates) {
  std::string names;
  for (const CommandLine& candidate : candidates) {
    // Empty candidates have no program name and are left out of the list.
    if (candidate.empty()) continue;
    if (!names.empty()) names += ", ";
    names += candidate.front();
  }
  return names;
}

// One attempt of LaunchUntilOneWorks: the candidates still to try and why the
// last one failed.
struct Attempts {
  std::vector<CommandLine> candidates;
  std::size_t next = 0;
  std::string why;
  std::function<void()> worked;
  std::function<void(const std::string&)> failed;
};

void TryNext(Attempts* attempts);

void OnAttemptEnded(GPid pid, gint status, gpointer data) {
  // The pid was kept unreaped for the watch, so it is closed before anything else.
  g_spawn_close_pid(pid);
  auto* attempts = static_cast<Attempts*>(data);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (attempts->worked) attempts->worked();
    delete attempts;
    return;
  }
  // `next` was advanced past the spawned candidate, so next - 1 is the one that just ended.
  const char* program = attempts->candidates[attempts->next - 1].front().c_str();
  gchar* text = WIFEXITED(status)
                    ? g_strdup_printf(_("%s ended with exit status %d"), program, WEXITSTATUS(status))
                    : g_strdup_printf(_("%s was ended by signal %d"), program, WTERMSIG(status));
  attempts->why = text;
  g_free(text);
  TryNext(attempts);
}

void TryNext(Attempts* attempts) {
  while (attempts->next < attempts->candidates.size()) {
    // Advanced before spawning, so OnAttemptEnded finds this candidate at next - 1 and a retry
    // starts with the one after it.
    const CommandLine& command = attempts->candidates[attempts->next++];
    if (command.empty() || !Installed(command.front())) continue;
    std::vector<gchar*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD keeps the child's exit status for the child watch added below.
    const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
      g_child_watch_add(pid, OnAttemptEnded, attempts);
      return;
    }
    gchar* text = g_strdup_printf(_("%s could not be started: %s"), command.front().c_str(), error->message);
    attempts->why = text;
    g_free(text);
    g_error_free(error);
  }
  // `why` is still empty only when no candidate got as far as a spawn attempt, meaning none was
  // installed.
  if (attempts->why.empty()) {
    gchar* text = g_strdup_printf(_("none of these programs is installed: %s"),
                                  NamesOf(attempts->candidates).c_str());
    attempts->why = text;
    g_free(text);
  }
  if (attempts->failed) attempts->failed(attempts->why);
  delete attempts;
}

}  // namespace

void LaunchUntilOneWorks(const std::vector<CommandLine>& candidates, std::function<void()> worked,
                         std::function<void(const std::string& why)> failed) {
  TryNext(new Attempts{candidates, 0, std::string(), std::move(worked), std::move(failed)});
}

// Only checks what is installed; nothing is started.
CommandLine FirstInstalled(const std::vector<CommandLine>& candidates) {
  for (const CommandLine& candidate : candidates)
    if (!candidate.empty() && Installed(candidate.front())) return candidate;
  return CommandLine();
}
