// The process-wide list of component libraries loaded by VLCreateInstance:
// one entry per created object, oldest first. It has no lock; callers
// serialise creation and freeing.
#pragma once
#include <windows.h>

namespace moska::vl {

void AddLoadedLibrary(HMODULE library);
// Unloads, once per entry, every library whose DllCanUnloadNow answers S_OK.
void FreeUnusedLoadedLibraries();

}  // namespace moska::vl
