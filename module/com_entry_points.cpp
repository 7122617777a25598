// The module's exported COM entry points other than registration.
#include <windows.h>
#include <objbase.h>

#include <new>

#include "enumeration/product_watch.h"
#include "module/class_factory.h"
#include "module/class_table.h"
#include "module/module_state.h"

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID *object)
{
    if (object == nullptr)
        return E_POINTER;
    // The interface is checked before the class: a host asking for anything
    // but a factory learns that first, whatever class it named.
    if (!IsEqualIID(interfaceId, IID_IUnknown) && !IsEqualIID(interfaceId, IID_IClassFactory))
        return E_NOINTERFACE;
    const moska::ClassTableEntry *entry = moska::FindClass(classId);
    if (entry == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;

    // The factory starts with the caller's reference, and serves as both
    // IUnknown and IClassFactory, so no QueryInterface is needed.
    IClassFactory *factory = new (std::nothrow) moska::CClassFactory(*entry);
    *object = factory;
    return factory != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDAPI DllCanUnloadNow(void)
{
    if (moska::g_objectCount != 0)
        return S_FALSE;
    if (moska::g_lockCount > 0)
        return S_FALSE;
    // A watch's threads run module code until their last statement, also
    // after the watch ended and its object was released (from inside its
    // own callback, for one).
    if (moska::ProductWatch::RunningThreads() != 0)
        return S_FALSE;
    return S_OK;
}
