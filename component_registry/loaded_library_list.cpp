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

void AddLoadedLibrary(HMODULE library)
{
    LoadedLibraries().push_back(library);
}

void FreeUnusedLoadedLibraries()
{
    std::vector<HMODULE> &libraries = LoadedLibraries();
    std::vector<HMODULE> kept;
    kept.reserve(libraries.size());
    for (HMODULE library : libraries) {
        auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(library, "DllCanUnloadNow"));
        if (!canUnloadNow || canUnloadNow() != S_OK || !FreeLibrary(library))
            kept.push_back(library);
    }
    libraries.swap(kept);
}

}  // namespace moska::vl
