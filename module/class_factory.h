#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include "module/class_table.h"

namespace moska {

// The class object DllGetClassObject hands out for one class table entry.
// It lives from DllGetClassObject to its last Release and does not count as
// a live object of the module; only LockServer keeps the module loaded.
class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const ClassTableEntry &entry);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID interfaceId,
                                             void **object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CClassFactory() = default;

    volatile LONG m_refCount;
    const ClassTableEntry *m_entry;
};

}  // namespace moska
