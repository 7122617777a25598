#include "tests/module/outer_object.h"

namespace moska_test {

HRESULT OuterObject::Aggregate(IClassFactory *factory, REFIID innerInterface)
{
    return factory->CreateInstance(this, innerInterface, reinterpret_cast<void **>(&inner_));
}

HRESULT STDMETHODCALLTYPE OuterObject::QueryInterface(REFIID interfaceId, void **object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown)) {
        *object = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    const bool exposed = IsEqualIID(interfaceId, IID_IProductIdentification) ||
                         (exposeExplanation_ && (IsEqualIID(interfaceId, IID_IProductExplanation) ||
                                                 IsEqualIID(interfaceId, IID_IProductWatch)));
    if (exposed && inner_ != nullptr)
        return inner_->QueryInterface(interfaceId, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE OuterObject::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

ULONG STDMETHODCALLTYPE OuterObject::Release()
{
    const LONG count = InterlockedDecrement(&refCount_);
    if (count != 0)
        return static_cast<ULONG>(count);
    // Guard against the inner object reaching back here while it goes.
    refCount_ = 1;
    if (inner_ != nullptr)
        record_.innerFinalRelease = inner_->Release();
    // Written before the delete, because record_ is a member; the record it refers to belongs to
    // the test.
    record_.destroyed = true;
    delete this;
    return 0;
}

}  // namespace moska_test
