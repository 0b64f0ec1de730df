// The engine's hash contexts, made from algorithms fetched once.
//
// This libclamav makes three hash contexts (MD5, SHA-1, SHA-256) for every layer of
// every object it scans, used or not, and OpenSSL looks each algorithm up anew in
// its provider store, under a lock that all threads share: for a small file that
// took longer than its scan. The program answers the engine's cl_hash_init (a
// function of its public interface, which it calls through the dynamic linker) with
// the very same context, made from an algorithm fetched the first time it is asked
// for; an algorithm other than these goes to the engine's own function.
#pragma once

namespace kx::engine {

// Fetches the algorithms ahead of the first scan.
void FetchEngineDigests();

}  // namespace kx::engine
