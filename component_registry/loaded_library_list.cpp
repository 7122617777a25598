#include "component_registry/loaded_library_list.h"

#include <vector>

namespace moska::vl {

namespace {

using CanUnloadNowFn = HRESULT(STDAPICALLTYPE *)();

// Discarded with the module, without unloading what it names: by then the
// process is ending or the host has stopped using its components.
std::vector<HMODULE> &LoadedLibraries()
{
    static std::vector<HMODULE> libraries;
    return libraries;
}

}  // namespace

void ReserveLoadedLibrary()
{
    std::vector<HMODULE> &libraries = LoadedLibraries();
    if (libraries.size() == libraries.capacity())
        libraries.reserve(2 * libraries.size() + 4);
}

void AddLoadedLibrary(HMODULE library)
{
    LoadedLibraries().push_back(library);
}

void FreeUnusedLoadedLibraries()
{
    // The entries kept move up in place, in their order.
    std::vector<HMODULE> &libraries = LoadedLibraries();
    size_t kept = 0;
    for (size_t index = 0; index < libraries.size(); ++index) {
        HMODULE library = libraries[index];
        auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(library, "DllCanUnloadNow"));
        if (!canUnloadNow || canUnloadNow() != S_OK || !FreeLibrary(library))
            libraries[kept++] = library;
    }
    libraries.resize(kept);
}

}  // namespace moska::vl
