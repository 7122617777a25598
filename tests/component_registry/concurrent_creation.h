// Host threads that create, use and release components through the
// component registry library at the same time, each also calling
// VLFreeUnusedLibraries, while the loads and frees of the components'
// library are counted. The short test and the soak run share it.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vltest {

struct ConcurrentCreationFigures {
    unsigned threads = 0;
    unsigned long rounds = 0;           // per thread
    unsigned long objects = 0;          // created, called and released
    unsigned long failedCreations = 0;  // VLCreateInstance not answering VLINTRFC_OK
    unsigned long failedCalls = 0;      // QueryInterface on a created object not answering S_OK
    long loads = 0;                     // LoadLibraryA of the library that succeeded
    long frees = 0;                     // FreeLibrary calls on it
    unsigned long mappings = 0;         // times the test component was mapped meanwhile (mapping_count.h)
    size_t entriesLeft = 0;             // the loaded-library list after the last VLFreeUnusedLibraries
    bool stillLoaded = false;           // the library still in the process after it
    bool counted = false;               // the program's loads and frees could be watched
};

// `threads` host threads, started together, each running `rounds` rounds:
// one to three objects of `classes` (in turn) made by VLCreateInstance,
// called into, released, then VLFreeUnusedLibraries. One more
// VLFreeUnusedLibraries once every thread has ended. `library` is the file
// the classes are registered with; the program's own calls to load and
// free it are counted meanwhile (one run at a time).
ConcurrentCreationFigures RunConcurrentCreation(const std::vector<GUID> &classes, const std::string &library,
                                                unsigned threads, unsigned long rounds);

}  // namespace vltest
