/*
 * Loads the module under test and reaches it through its exported COM entry points. The
 * constructor resolves those exports, and callers check loaded() before using the rest. Factory
 * builds on GetClassObject, and CreatePlugin builds on Factory.
 */
#include "tests/module/module_host.h"

#include "tests/support/program_run.h"

namespace moska_test {

std::string ModuleHost::ModulePath() { return moskatest::ModulePath(); }

namespace {
// GetProcAddress returns a generic function pointer; the entry point's real
// type comes from the export's name.
template <class Function>
Function Entry(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
}  // namespace

ModuleHost::ModuleHost() : module_(LoadLibraryA(ModulePath().c_str()))
{
    if (module_ == nullptr)
        return;
    // A missing export leaves its pointer null, which loaded() reports as a failure.
    getClassObject_ = Entry<LPFNGETCLASSOBJECT>(module_, "DllGetClassObject");
    canUnloadNow_ = Entry<LPFNCANUNLOADNOW>(module_, "DllCanUnloadNow");
}

ModuleHost::~ModuleHost()
{
    Unload();
}

// Clearing the handle makes a second call harmless, so the destructor can follow an explicit
// Unload without freeing twice.
void ModuleHost::Unload()
{
    if (module_ != nullptr)
        FreeLibrary(module_);
    module_ = nullptr;
    getClassObject_ = nullptr;
    canUnloadNow_ = nullptr;
}

HRESULT ModuleHost::GetClassObject(REFCLSID classId, REFIID interfaceId, void **object) const
{
    return getClassObject_(classId, interfaceId, object);
}

HRESULT ModuleHost::CanUnloadNow() const
{
    return canUnloadNow_();
}

ComRef<IClassFactory> ModuleHost::Factory() const
{
    ComRef<IClassFactory> factory;
    // EXPECT is used because ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_EQ(S_OK, GetClassObject(CLSID_MOSKA, IID_IClassFactory, factory.out()));
    return factory;
}

ComRef<IProductIdentification> ModuleHost::CreatePlugin() const
{
    ComRef<IProductIdentification> plugin;
    ComRef<IClassFactory> factory = Factory();
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IProductIdentification, plugin.out()));
    }
    return plugin;
}

}  // namespace moska_test
