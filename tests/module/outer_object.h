#pragma once

#include <windows.h>
#include <unknwn.h>

#include "module/product_identification.h"

namespace moska_test {

// What the test sees of an outer object after it is gone.
struct OuterRecord {
    bool destroyed = false;
    // What the inner object's non-delegating Release returned when the outer
    // object let it go: 0 when that was the inner object's last reference.
    ULONG innerFinalRelease = ~0u;
};

// A host object that aggregates the plug-in: it owns the inner object through
// the inner's non-delegating IUnknown and hands out IProductIdentification
// (and, unless told not to, IProductExplanation and IProductWatch) by asking
// the inner object for it, so references on those interfaces count here.
class OuterObject final : public IUnknown {
public:
    // Starts with one reference, the caller's.
    explicit OuterObject(OuterRecord &record, bool exposeExplanation = true)
        : exposeExplanation_(exposeExplanation), record_(record)
    {
    }

    // Makes the inner object with this object as its outer unknown.
    HRESULT Aggregate(IClassFactory *factory, REFIID innerInterface);

    IUnknown *inner() const { return inner_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    ~OuterObject() = default;

    volatile LONG refCount_ = 1;
    IUnknown *inner_ = nullptr;
    bool exposeExplanation_;
    OuterRecord &record_;
};

}  // namespace moska_test
