#include <windows.h>

#include "module/class_table.h"
#include "module/module_state.h"
#include "module/product_identification.h"

// Only process attach does anything: the loader lock is held here, so the
// module takes no locks, loads nothing and leaves clean-up to the system.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moska::g_moduleHandle = instance;
        moska::g_classIdStorage = CLSID_MOSKA;
        moska::g_classTable[0].classId = &moska::g_classIdStorage;
    }
    return TRUE;
}
