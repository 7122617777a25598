// A component made of other components, which calls back into the component
// registry from its own entry points: each of its objects holds an object of
// the test component (CLSID_TestComponentAlpha) created through
// VLCreateInstance, and DllGetClassObject and DllCanUnloadNow free the unused
// libraries before they answer. It finds the registry in MOSKA.pid, which its
// host has loaded; without it, its objects hold nothing.
#include "component_registry/vl_registry.h"
#include "sim/test_component/in_process_server.h"
#include "sim/test_component/test_component_ids.h"

namespace {

template <class Function>
Function Registry(const char *name)
{
    HMODULE registry = GetModuleHandleA("MOSKA.pid");
    return registry ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(registry, name)))
                    : nullptr;
}

void FreeUnusedLibraries()
{
    if (auto freeUnused = Registry<decltype(&VLFreeUnusedLibraries)>("VLFreeUnusedLibraries"))
        freeUnused();
}

class Object final : public testcom::CountedObject<IUnknown> {
public:
    Object() : CountedObject<IUnknown>(IID_IUnknown)
    {
        if (auto create = Registry<decltype(&VLCreateInstance)>("VLCreateInstance"))
            create(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                   reinterpret_cast<void **>(&part_));
    }
    ~Object() override
    {
        if (part_)
            part_->Release();
    }

private:
    IUnknown *part_ = nullptr;
};

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    FreeUnusedLibraries();
    return testcom::GetClassObject<Object>(IsEqualCLSID(clsid, CLSID_TestReentrant), iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    FreeUnusedLibraries();
    return testcom::CanUnloadNow();
}
