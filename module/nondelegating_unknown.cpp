/*
 * Keeps the object's own lifetime, apart from the controlling unknown. Construction leaves one
 * creation reference, which the class factory drops after its query; the release that reaches zero
 * runs FinalRelease, then the destructor.
 */
#include "module/nondelegating_unknown.h"

#include "module/module_state.h"

namespace moska {

CNondelegatingUnknown::CNondelegatingUnknown(IUnknown *outer)
    : m_refCount(1), m_controllingUnknown(outer != nullptr ? outer : NonDelegatingIUnknown())
{
    AddObject();
}

CNondelegatingUnknown::~CNondelegatingUnknown()
{
    RemoveObject();
}

HRESULT STDMETHODCALLTYPE CNondelegatingUnknown::NonDelegatingQueryInterface(REFIID interfaceId,
                                                                             void **object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown)) {
        *object = NonDelegatingIUnknown();
        // Counted here, not on the controlling unknown, because Release through this pointer lands
        // on this object's count too.
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CNondelegatingUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
}

ULONG STDMETHODCALLTYPE CNondelegatingUnknown::NonDelegatingRelease()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count != 0)
        return static_cast<ULONG>(count);
    // Must come before delete: a virtual call made from the base destructor would no longer reach
    // a derived override.
    FinalRelease();
    delete this;
    return 0;
}

HRESULT STDMETHODCALLTYPE CNondelegatingUnknown::Init()
{
    return S_OK;
}

void STDMETHODCALLTYPE CNondelegatingUnknown::FinalRelease()
{
    m_refCount = 1;
}

}  // namespace moska
