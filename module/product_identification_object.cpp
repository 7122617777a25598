#include "module/product_identification_object.h"

#include <new>

#include "enumeration/decision_report.h"
#include "enumeration/enumeration_pass.h"
#include "module/module_state.h"

namespace moska {

HRESULT CProductIdentification::Create(IUnknown *outer, CNondelegatingUnknown **object)
{
    *object = new (std::nothrow) CProductIdentification(outer);
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
}

CProductIdentification::CProductIdentification(IUnknown *outer) : CNondelegatingUnknown(outer) {}

CProductIdentification::~CProductIdentification()
{
    EndWatch();
}

HRESULT STDMETHODCALLTYPE CProductIdentification::NonDelegatingQueryInterface(REFIID interfaceId,
                                                                              void **object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IProductIdentification)) {
        IProductIdentification *self = this;
        *object = self;
        self->AddRef();
        return S_OK;
    }
    if (IsEqualIID(interfaceId, IID_IProductExplanation)) {
        IProductExplanation *self = this;
        *object = self;
        self->AddRef();
        return S_OK;
    }
    if (IsEqualIID(interfaceId, IID_IProductWatch)) {
        IProductWatch *self = this;
        *object = self;
        self->AddRef();
        return S_OK;
    }
    return CNondelegatingUnknown::NonDelegatingQueryInterface(interfaceId, object);
}

HRESULT STDMETHODCALLTYPE CProductIdentification::Init()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CProductIdentification::QueryInterface(REFIID interfaceId, void **object)
{
    return ControllingUnknown()->QueryInterface(interfaceId, object);
}

ULONG STDMETHODCALLTYPE CProductIdentification::AddRef()
{
    return ControllingUnknown()->AddRef();
}

ULONG STDMETHODCALLTYPE CProductIdentification::Release()
{
    return ControllingUnknown()->Release();
}

HRESULT STDMETHODCALLTYPE CProductIdentification::EnumerateProducts(ProductCallback callback,
                                                                    uint32_t context)
{
    // With no callback there is nobody to report to, and the pass would call
    // through a null pointer.
    if (callback == nullptr)
        return S_OK;
    // The host learns of players only through the callback, so the result is
    // S_OK however the pass ended; and no C++ exception may cross into the
    // host, which cannot know what to do with one.
    try {
        RunEnumerationPass(callback, context);
    } catch (...) {
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CProductIdentification::ExplainProducts(ProductCallback callback,
                                                                  ProductDecisionCallback decisionCallback,
                                                                  uint32_t context)
{
    if (decisionCallback == nullptr)
        return EnumerateProducts(callback, context);
    // Decisions without the records they explain would tell a host of
    // players it never heard of.
    if (callback == nullptr)
        return E_POINTER;
    try {
        DecisionReport report(decisionCallback, context);
        RunEnumerationPass(callback, context, report);
    } catch (...) {
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CProductIdentification::StartWatch(ProductWatchCallback callback, uint32_t context)
{
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = watch_.Start(callback, context);
    } catch (...) {
    }
    if (SUCCEEDED(hr))
        AddObject();
    return hr;
}

HRESULT STDMETHODCALLTYPE CProductIdentification::EndWatch()
{
    const HRESULT hr = watch_.End();
    if (hr == S_OK)
        RemoveObject();
    return hr;
}

}  // namespace moska
