#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

#include <gtest/gtest.h>

#include "module/product_identification.h"
#include "tests/module/com_ref.h"

namespace moska_test {

// Loads the built MOSKA.pid the way a host does: by file path, with its COM
// entry points taken by name.
class ModuleHost {
public:
    ModuleHost();
    ~ModuleHost();
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;

    // MOSKA.pid beside the test program.
    static std::string ModulePath();

    bool loaded() const { return module_ != nullptr && getClassObject_ && canUnloadNow_; }
    HMODULE handle() const { return module_; }

    HRESULT GetClassObject(REFCLSID classId, REFIID interfaceId, void **object) const;
    HRESULT CanUnloadNow() const;

    // The plug-in's class factory, or empty when the module refused it.
    ComRef<IClassFactory> Factory() const;

    // A plug-in object, not aggregated, or empty.
    ComRef<IProductIdentification> CreatePlugin() const;

    // Frees the module now instead of at destruction.
    void Unload();

private:
    HMODULE module_ = nullptr;
    LPFNGETCLASSOBJECT getClassObject_ = nullptr;
    LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
};

// Each test loads the module afresh, so every test starts from zero counts,
// and checks at its end that it left no object or lock behind.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host_.loaded()) << ModuleHost::ModulePath(); }
    void TearDown() override
    {
        // An ended watch's threads leave on their own, soon after the end;
        // the module is in use until they have.
        HRESULT free = host_.CanUnloadNow();
        for (int i = 0; i < 400 && free != S_OK; ++i) {
            Sleep(25);
            free = host_.CanUnloadNow();
        }
        EXPECT_EQ(S_OK, free) << "an object, a server lock or a watch's thread outlived the test";
    }

    ModuleHost host_;
};

}  // namespace moska_test
