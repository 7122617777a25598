// A product identification plug-in of the kind that came before
// IProductExplanation: its objects answer IUnknown and IProductIdentification
// only, and report no player. The reference host's explain command must name
// it and pass it by.
#include <windows.h>
#include <unknwn.h>

#include "module/product_identification.h"
#include "sim/test_component/test_component_ids.h"

namespace {

LONG g_liveObjects = 0;

class Plugin final : public IProductIdentification {
public:
    Plugin() { InterlockedIncrement(&g_liveObjects); }
    ~Plugin() { InterlockedDecrement(&g_liveObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IProductIdentification)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE EnumerateProducts(ProductCallback, uint32_t) override { return S_OK; }

private:
    LONG refs_ = 1;
};

class Factory final : public IClassFactory {
public:
    Factory() { InterlockedIncrement(&g_liveObjects); }
    ~Factory() { InterlockedDecrement(&g_liveObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Plugin *plugin = new Plugin;
        HRESULT hr = plugin->QueryInterface(iid, out);
        plugin->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    LONG refs_ = 1;
};

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_TestIdentificationOnly))
        return CLASS_E_CLASSNOTAVAILABLE;
    Factory *factory = new Factory;
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    return g_liveObjects == 0 ? S_OK : S_FALSE;
}
