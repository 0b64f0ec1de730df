// The window's one connection to the user's quarantine and history, opened when
// first needed, and what the settings say about them.
#pragma once

#include <cstdint>
#include <string>

#include "QuarantineStore.h"

namespace kx::records {

// The store; null when it is refused or cannot be made (the user is told why, once
// per start of the program). A database set aside as damaged is told too.
quarantine::Store* UserStore();
// Closes the connection (at the end of the program, or when the store's place
// changed with the settings).
void CloseUserStore();
// Where Delete moves files: the store's directory while the setting asks for the
// quarantine; empty when files are deleted.
std::string QuarantineDirForDeletion();
// Drops what the settings no longer keep: items and runs older than their days.
void CleanUpRecords(std::int64_t now);

}  // namespace kx::records
