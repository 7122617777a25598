// Creating a component from the library its registration names.
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>

#include "component_registry/component_keys.h"
#include "component_registry/exception_boundary.h"
#include "component_registry/loaded_library_list.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/vl_registry.h"
#include "platform/com_ptr.h"
#include "platform/library_handle.h"

using namespace moska::vl;

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);

// A bare file name belongs to the host's own folder, never to the current one.
// false when the combined path does not fit: a cut path would name another file.
bool ResolveLibraryPath(char (&path)[MAX_PATH])
{
    if (!PathIsFileSpecA(path))
        return true;
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (length == 0 || length >= sizeof folder)
        return true;  // no host path: left to the platform's library search
    PathRemoveFileSpecA(folder);
    char combined[MAX_PATH];
    if (std::strlen(folder) + 1 + std::strlen(path) >= sizeof combined || !PathCombineA(combined, folder, path))
        return false;
    std::memcpy(path, combined, sizeof combined);
    return true;
}

tagVLINTRFCRESULT CreateInstance(REFCLSID clsid, IUnknown *outer, REFIID iid, void **out)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;

    char path[MAX_PATH];
    unsigned long needed = 0;
    DWORD error = ReadStringValue(HKEY_LOCAL_MACHINE, ComponentKey(clsidText).c_str(), "File", path, sizeof path,
                                  &needed);
    if (error == ERROR_ACCESS_DENIED)
        return VLINTRFC_ACCESS_DENIED;
    if (error != ERROR_SUCCESS || !path[0])
        return VLINTRFC_NOT_REGISTERED;
    if (!ResolveLibraryPath(path))
        return VLINTRFC_LOADLIBRARY_FAILED;

    // The entry before anything is created: once the object exists its
    // library must be listed, or it could be unloaded under the object.
    PendingLoadedLibrary entry;
    moska::LibraryHandle library(LoadLibraryA(path));
    if (!library.get())
        return VLINTRFC_LOADLIBRARY_FAILED;
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(library.get(), "DllGetClassObject")));
    if (!getClassObject)
        return VLINTRFC_NO_CLASS_OBJECT_ENTRY;
    moska::ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject(clsid, IID_IClassFactory, factory.putVoid())) || !factory.get())
        return VLINTRFC_CLASS_OBJECT_FAILED;
    if (FAILED(factory->CreateInstance(outer, iid, out)))
        return VLINTRFC_CREATE_INSTANCE_FAILED;
    // The factory's Release runs while this call still holds its own load,
    // before the load goes to the list, where another thread may free it.
    factory.reset();
    entry.List(library.release());
    return VLINTRFC_OK;
}

}  // namespace

extern "C" {

// Without memory the object cannot be created, as when its factory runs out.
tagVLINTRFCRESULT WINAPI VLCreateInstance(REFCLSID clsid, IUnknown *outer, unsigned long, REFIID iid, void **out)
{
    if (!out)
        return VLINTRFC_INVALID_ARG;
    *out = nullptr;
    return WithoutExceptions(VLINTRFC_CREATE_INSTANCE_FAILED, [&] { return CreateInstance(clsid, outer, iid, out); });
}

void WINAPI VLFreeUnusedLibraries(void)
{
    FreeUnusedLoadedLibraries();
}

}  // extern "C"
