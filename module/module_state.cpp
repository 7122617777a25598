/*
 * Storage for the module-wide handle, class ID and the counts that decide unloading.
 */
#include "module/module_state.h"

namespace moska {

HINSTANCE g_moduleHandle = nullptr;
CLSID g_classIdStorage = {};
volatile LONG g_objectCount = 0;
volatile LONG g_lockCount = 0;

}  // namespace moska
