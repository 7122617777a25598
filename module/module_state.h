#pragma once

#include <windows.h>

namespace moska {

// The instance handle the loader passed at process attach.
extern HINSTANCE g_moduleHandle;

// The plug-in class's CLSID, copied here at process attach; the class table
// points at this copy.
extern CLSID g_classIdStorage;

// Live plug-in objects. Class factories are not counted.
extern volatile LONG g_objectCount;

// Balance of LockServer calls on the class factories.
extern volatile LONG g_lockCount;

// Both counts are touched from whatever thread creates or releases objects,
// so they change only through these.
inline void AddObject() { InterlockedIncrement(&g_objectCount); }
inline void RemoveObject() { InterlockedDecrement(&g_objectCount); }
inline void AddLock() { InterlockedIncrement(&g_lockCount); }
inline void RemoveLock() { InterlockedDecrement(&g_lockCount); }

}  // namespace moska
