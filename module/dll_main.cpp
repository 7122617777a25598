#include <windows.h>

#include "module/class_table.h"
#include "module/module_state.h"
#include "module/product_identification.h"

namespace __gnu_cxx {
void __freeres();  // the C++ runtime's own release of its lasting buffers
}

// Process attach sets the module's state up; the loader lock is held here, so
// the module takes no locks and loads nothing. At process exit the system
// reclaims everything. A host that frees the module (reserved == null) and
// loads it again later would, however, lose the C++ runtime's emergency
// exception buffer on every round, so that one buffer is handed back then.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moska::g_moduleHandle = instance;
        moska::g_classIdStorage = CLSID_MOSKA;
        moska::g_classTable[0].classId = &moska::g_classIdStorage;
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        __gnu_cxx::__freeres();
    }
    return TRUE;
}
