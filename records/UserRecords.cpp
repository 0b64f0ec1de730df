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
};
UserStoreState user;

std::string StoreDirSetting() { return getMainConf().GetValueS("QuarantinePath"); }

}  // namespace

quarantine::Store* UserStore() {
  const std::string dir = StoreDirSetting();
  if (user.store != nullptr && user.dir == dir) return user.store.get();
  user.store.reset();
  std::string message;
  user.store = quarantine::Store::Open(dir, &message);
  user.dir = dir;
  if (!message.empty() && user.told_about != dir) {
    user.told_about = dir;
    ShowMessage(user.store != nullptr ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR, message);
  }
  return user.store.get();
}

void CloseUserStore() {
  user.store.reset();
  user.dir.clear();
}

std::string QuarantineDirForDeletion() {
  return getMainConf().GetBool("Quarantine") ? StoreDirSetting() : std::string();
}

void CleanUpRecords(std::int64_t now) {
  quarantine::Store* store = UserStore();
  if (store == nullptr) return;
  store->RemoveOlderThan(getMainConf().GetInt("GUI_QuarantineDays"), now);
  store->ForgetRunsOlderThan(getMainConf().GetInt("GUI_HistoryDays"), now);
}

}  // namespace kx::records
