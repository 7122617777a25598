#include "module/class_factory.h"

#include "module/module_state.h"
#include "module/nondelegating_unknown.h"

namespace moska {

CClassFactory::CClassFactory(const ClassTableEntry &entry) : m_refCount(1), m_entry(&entry) {}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID interfaceId, void **object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IClassFactory)) {
        AddRef();
        *object = static_cast<IClassFactory *>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
}

ULONG STDMETHODCALLTYPE CClassFactory::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count != 0)
        return static_cast<ULONG>(count);
    delete this;
    return 0;
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown *outer, REFIID interfaceId,
                                                        void **object)
{
    if (object == nullptr)
        return E_POINTER;
    // An outer object must hold the inner one through its own IUnknown;
    // any other interface would count on the outer object and never let the
    // inner one go.
    if (outer != nullptr && !IsEqualIID(interfaceId, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;

    CNondelegatingUnknown *created = nullptr;
    HRESULT hr = m_entry->creator(outer, &created);
    if (FAILED(hr)) {
        *object = nullptr;
        return hr;
    }
    hr = created->Init();
    if (FAILED(hr)) {
        *object = nullptr;
        created->NonDelegatingRelease();
        return hr;
    }
    // The object starts with one reference: QueryInterface adds the caller's
    // and the Release drops the creation reference, so the caller ends up
    // holding the only one, and a failed QueryInterface destroys the object.
    hr = created->NonDelegatingQueryInterface(interfaceId, object);
    created->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        AddLock();
    else
        RemoveLock();
    return S_OK;
}

}  // namespace moska
