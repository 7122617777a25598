#include <windows.h>

#include "module/module_state.h"

// Only process attach does anything: the loader lock is held here, so the
// module takes no locks, loads nothing and leaves clean-up to the system.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        moska::g_moduleHandle = instance;
    return TRUE;
}
