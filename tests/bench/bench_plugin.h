#pragma once

#include <windows.h>
#include <objbase.h>

#include "module/product_identification.h"
#include "platform/com_ptr.h"
#include "platform/library_handle.h"
#include "tests/support/program_run.h"

namespace bench {

// MOSKA.pid loaded from this program's folder, and one plug-in object,
// created through its class factory as a host does.
class Plugin {
public:
    Plugin() : module_(LoadLibraryA(moskatest::ModulePath().c_str()))
    {
        if (!module_)
            return;
        auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_.get(), "DllGetClassObject")));
        moska::ComPtr<IClassFactory> factory;
        if (getClassObject && SUCCEEDED(getClassObject(CLSID_MOSKA, IID_IClassFactory, factory.putVoid())) &&
            factory)
            factory->CreateInstance(nullptr, IID_IProductIdentification, object_.putVoid());
    }
    HMODULE module() const { return module_.get(); }
    IProductIdentification *get() const { return object_.get(); }

private:
    moska::LibraryHandle module_;  // before the object: freed after its release
    moska::ComPtr<IProductIdentification> object_;
};

}  // namespace bench
