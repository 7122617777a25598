// A product identification plug-in of the kind that came before
// IProductExplanation: its objects answer IUnknown and IProductIdentification
// only, and report no player. The reference host's explain command must name
// it and pass it by.
#include "module/product_identification.h"
#include "sim/test_component/in_process_server.h"
#include "sim/test_component/test_component_ids.h"

namespace {

class Plugin final : public testcom::CountedObject<IProductIdentification> {
public:
    Plugin() : CountedObject<IProductIdentification>(IID_IProductIdentification) {}
    HRESULT STDMETHODCALLTYPE EnumerateProducts(ProductCallback, uint32_t) override { return S_OK; }
};

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    return testcom::GetClassObject<Plugin>(IsEqualCLSID(clsid, CLSID_TestIdentificationOnly), iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    return testcom::CanUnloadNow();
}
