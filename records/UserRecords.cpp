#include "UserRecords.h"

#include <gtk/gtk.h>

#include <memory>

#include "ConfHolder.h"
#include "Messages.h"

namespace kx::records {

namespace {

struct UserStoreState {
  std::unique_ptr<quarantine::Store> store;
  std::string dir;         // the directory `store` was opened in
  std::string told_about;  // the directory whose refusal the user was told
  std::string problem;     // why the store of `dir` cannot be used
};
UserStoreState user;

std::string StoreDirSetting() { return getMainConf().GetValueS("QuarantinePath"); }

}  // namespace

quarantine::Store* UserStore(TellRefusal tell) {
  const std::string dir = StoreDirSetting();
  if (user.store == nullptr || user.dir != dir) {
    user.store.reset();
    std::string message;
    user.store = quarantine::Store::Open(dir, &message);
    user.dir = dir;
    user.problem = user.store == nullptr ? message : std::string();
    // A database set aside and started anew is news whoever asked.
    if (user.store != nullptr && !message.empty()) ShowMessage(GTK_MESSAGE_WARNING, message);
  }
  if (user.store == nullptr && tell == TellRefusal::Now && user.told_about != dir) {
    user.told_about = dir;
    ShowMessage(GTK_MESSAGE_ERROR, user.problem);
  }
  return user.store.get();
}

const std::string& UserStoreProblem() { return user.problem; }

void CloseUserStore() {
  user.store.reset();
  user.dir.clear();
}

std::string QuarantineDirForDeletion() {
  return getMainConf().GetBool("Quarantine") ? StoreDirSetting() : std::string();
}

void CleanUpRecords(std::int64_t now) {
  quarantine::Store* store = UserStore(TellRefusal::Later);
  if (store == nullptr) return;
  store->RemoveOlderThan(getMainConf().GetInt("GUI_QuarantineDays"), now);
  store->ForgetRunsOlderThan(getMainConf().GetInt("GUI_HistoryDays"), now);
}

}  // namespace kx::records
