#include <windows.h>

#include "device_access/lock_holds.h"
#include "module/class_table.h"
#include "module/exception_globals.h"
#include "module/module_state.h"
#include "module/product_identification.h"
#include "module/runtime_first_use.h"

// Process attach sets the module's state up; the loader lock is held here, so
// the module loads nothing and takes no locks but the runtime's own, which
// are new and free: it makes the runtime's objects of first use now, while
// there is memory for them (runtime_first_use.h). Thread detach takes only
// the device lock table's lock, which is never held while anything is
// waited for.
//
// It also keeps the module in the process from its first load on. The C++
// runtime linked into it takes a thread-local storage index and a record of
// the loading thread at start-up and gives neither back when the module is
// freed; a host that loads and frees the plug-in again and again would run
// out of indexes after about a thousand rounds and end inside the next load.
// Pinned, every later load finds this copy in place, its counts back at zero
// once the host has released everything. If pinning fails the module still
// works and unloads as before.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moska::g_moduleHandle = instance;
        moska::g_classIdStorage = CLSID_MOSKA;
        moska::g_classTable[0].classId = &moska::g_classIdStorage;
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(instance), &self);
        moska::MakeRuntimeObjectsOfFirstUse();
    } else if (reason == DLL_THREAD_DETACH) {
        // What the module keeps per thread goes with the thread: its device
        // locks, which the system abandons, and its exception globals.
        pdc::ForgetThisThread();
        moska::ReleaseThreadExceptionGlobals();
    }
    return TRUE;
}
