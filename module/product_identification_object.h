#pragma once

#include <windows.h>

#include "enumeration/product_watch.h"
#include "module/nondelegating_unknown.h"
#include "module/product_identification.h"

namespace moska {

// The plug-in object: aggregatable, with IProductIdentification,
// IProductExplanation and IProductWatch as its interfaces of its own. It
// keeps no state of a pass between calls; every pass builds what it needs
// and releases it before it returns. A watch is the one thing it holds
// between calls, from StartWatch to EndWatch or the object's end.
class CProductIdentification final : public CNondelegatingUnknown,
                                     public IProductIdentification,
                                     public IProductExplanation,
                                     public IProductWatch {
public:
    // The class table's creator.
    static HRESULT Create(IUnknown *outer, CNondelegatingUnknown **object);

    explicit CProductIdentification(IUnknown *outer);
    ~CProductIdentification() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID interfaceId,
                                                          void **object) override;
    HRESULT STDMETHODCALLTYPE Init() override;

    // Both interfaces: the IUnknown methods count on the controlling
    // unknown, so an outer object sees every reference taken through here,
    // and either interface leads to the other and to the same IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE EnumerateProducts(ProductCallback callback,
                                                uint32_t context) override;

    // IProductExplanation.
    HRESULT STDMETHODCALLTYPE ExplainProducts(ProductCallback callback,
                                              ProductDecisionCallback decisionCallback,
                                              uint32_t context) override;

    // IProductWatch. While a watch runs the module counts one more object,
    // so DllCanUnloadNow answers S_FALSE.
    HRESULT STDMETHODCALLTYPE StartWatch(ProductWatchCallback callback, uint32_t context) override;
    HRESULT STDMETHODCALLTYPE EndWatch() override;

private:
    ProductWatch watch_;
};

}  // namespace moska
