// A minimal in-process COM server: two classes whose objects answer only
// IUnknown, a class factory, and DllCanUnloadNow that says S_OK once no
// object and no lock is left. It counts its mappings (mapping_count.h).
#include "sim/test_component/in_process_server.h"
#include "sim/test_component/mapping_count.h"
#include "sim/test_component/test_component_ids.h"

namespace {

class Object final : public testcom::CountedObject<IUnknown> {
public:
    Object() : CountedObject<IUnknown>(IID_IUnknown) {}
};

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    const bool served = IsEqualCLSID(clsid, CLSID_TestComponentAlpha) || IsEqualCLSID(clsid, CLSID_TestComponentBeta);
    return testcom::GetClassObject<Object>(served, iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    return testcom::CanUnloadNow();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        testcom::CountMapping();
    return TRUE;
}
