// The process-wide list of component libraries loaded by VLCreateInstance:
// one entry per created object, oldest first. It has no lock; callers
// serialise creation and freeing.
#pragma once
#include <windows.h>

namespace moska::vl {

// Makes room for one more entry; throws std::bad_alloc when there is no
// memory for it. Called before a library is loaded, so that the entry for a
// created object can always be added.
void ReserveLoadedLibrary();
// Adds an entry in the room ReserveLoadedLibrary made: allocates nothing.
void AddLoadedLibrary(HMODULE library);
// Unloads, once per entry, every library whose DllCanUnloadNow answers S_OK.
// Allocates nothing.
void FreeUnusedLoadedLibraries();

}  // namespace moska::vl
