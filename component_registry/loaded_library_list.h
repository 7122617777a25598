// The process-wide list of component libraries loaded by VLCreateInstance:
// one entry per created object, each holding one load of its library, oldest
// first. Callers on any number of threads may add entries and free unused
// libraries at once; no lock is held while a library's code runs.
#pragma once
#include <windows.h>

#include <cstddef>
#include <memory>

namespace moska::vl {

struct LoadedLibraryEntry;

// The entry of one object about to be created, made before its library is
// loaded, so that once the object exists its library can always be listed
// (an unlisted library could be freed under it). Dropped unlisted when the
// creation fails.
class PendingLoadedLibrary {
public:
    // Throws std::bad_alloc when there is no memory for the entry.
    PendingLoadedLibrary();
    ~PendingLoadedLibrary();
    PendingLoadedLibrary(const PendingLoadedLibrary &) = delete;
    PendingLoadedLibrary &operator=(const PendingLoadedLibrary &) = delete;

    // Lists one load of `library`, which the list owns from then on.
    // Allocates nothing; once only.
    void List(HMODULE library);

private:
    std::unique_ptr<LoadedLibraryEntry> entry_;
};

// Unloads, once per entry, every library whose DllCanUnloadNow answers S_OK.
// Allocates nothing.
void FreeUnusedLoadedLibraries();
// The number of entries listed.
size_t LoadedLibraryCount();

}  // namespace moska::vl
