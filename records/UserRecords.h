// The window's one connection to the user's quarantine and history, opened when
// first needed, and what the settings say about them.
#pragma once

#include <cstdint>
#include <string>

#include "QuarantineStore.h"

namespace kx::records {

// When the user hears why the store cannot be used.
enum class TellRefusal {
  Now,    // in a message, once per start of the program: the user asked for the store
  Later,  // not now: the program only records what it does (a run, the start-up)
};
// The store; null when it is refused or cannot be made. A database set aside as
// damaged is told either way, once.
quarantine::Store* UserStore(TellRefusal tell = TellRefusal::Now);
// Why the store cannot be used; empty when it can, or was not tried yet.
const std::string& UserStoreProblem();
// Closes the connection (at the end of the program, or when the store's place
// changed with the settings).
void CloseUserStore();
// Where Delete moves files: the store's directory while the setting asks for the
// quarantine; empty when files are deleted.
std::string QuarantineDirForDeletion();
// Drops what the settings no longer keep: items and runs older than their days.
void CleanUpRecords(std::int64_t now);

}  // namespace kx::records
