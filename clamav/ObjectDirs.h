// The directory that the engine makes for each object it scans, kept from one
// object to the next.
//
// This libclamav makes a directory of a fresh random name under its temporary
// directory for every object it is given, and removes it after, whether or not the
// object put anything in it: for a tree of small files that is most of the cost of
// a check (the name's hash and lock, mkdir, and a removal that opens, lists and
// removes the directory). Newer versions no longer do it. Here each scanning thread
// gets one such directory instead, "scantemp.N" under the engine's directory, made
// on its first object and left in place after every object that put nothing in it;
// after one that did (an archive's members), it is removed with its contents as the
// engine removes it, and made again for the next object.
//
// This works by standing in for three of the functions that the engine calls
// through the dynamic linker (its name for a temporary path, mkdir, and its
// recursive removal), defined in the program that links this library. Only the
// engine's request for an object's directory is answered differently; every other
// call goes to the real function. With an engine version that does not work this
// way everything goes to the real functions.
#pragma once

namespace kx::engine {

// The engine's temporary directory was removed and made again (a cleaner of old
// temporary files): the directories that the threads kept are made anew.
void ForgetObjectDirs();

}  // namespace kx::engine
