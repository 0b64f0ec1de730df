#include "Launch.h"

#include <glib/gi18n.h>
#include <unistd.h>

#include "Messages.h"

namespace {

bool Installed(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  gchar* found = g_find_program_in_path(program.c_str());
  g_free(found);
  return found != nullptr;
}

struct Waiting {
  std::function<void(int)> ended;
};

void OnEnded(GPid pid, gint status, gpointer data) {
  g_spawn_close_pid(pid);
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->ended) waiting->ended(status);
  delete waiting;
}

}  // namespace

CommandLine FirstInstalled(const std::vector<CommandLine>& candidates) {
  for (const CommandLine& candidate : candidates)
    if (!candidate.empty() && Installed(candidate.front())) return candidate;
  return CommandLine();
}

bool LaunchFirstInstalled(const std::vector<CommandLine>& candidates, std::function<void(int)> ended) {
  const CommandLine command = FirstInstalled(candidates);
  if (command.empty()) {
    std::string names;
    for (const CommandLine& candidate : candidates) {
      if (candidate.empty()) continue;
      if (!names.empty()) names += ", ";
      names += candidate.front();
    }
    gchar* text = g_strdup_printf(_("This needs one of these programs, and none is installed: %s."), names.c_str());
    ShowMessage(GTK_MESSAGE_ERROR, text);
    g_free(text);
    return false;
  }
  std::vector<gchar*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
    gchar* text = g_strdup_printf(_("%s could not be started: %s."), command.front().c_str(), error->message);
    ShowMessage(GTK_MESSAGE_ERROR, text);
    g_free(text);
    g_error_free(error);
    return false;
  }
  g_child_watch_add(pid, OnEnded, new Waiting{std::move(ended)});
  return true;
}
