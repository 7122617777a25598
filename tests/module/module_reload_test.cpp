// The module freed by its host and loaded again in the same process: it stays
// in place from its first load (its runtime could not give back what it takes
// at start-up), so every later load finds the same copy with its counts back
// at zero.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"

namespace moska_test {
namespace {

// Creates an object, checks the counts a fresh module must show, and drops it.
void ExpectWorkingModule(const ModuleHost &host)
{
    EXPECT_EQ(S_OK, host.CanUnloadNow());
    ComRef<IClassFactory> factory = host.Factory();
    ASSERT_TRUE(factory);
    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IProductIdentification, plugin.out()));
    EXPECT_EQ(2u, plugin->AddRef());
    EXPECT_EQ(1u, plugin->Release());
    EXPECT_EQ(S_FALSE, host.CanUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    plugin.reset();
    EXPECT_EQ(S_FALSE, host.CanUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, host.CanUnloadNow());
}

TEST(ModuleReload, FreedModuleStaysAndWorksWhenLoadedAgain)
{
    const std::string path = ModuleHost::ModulePath();
    HMODULE first = nullptr;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            ModuleHost host;
            ASSERT_TRUE(host.loaded()) << path;
            if (round == 0)
                first = host.handle();
            EXPECT_EQ(first, host.handle());
            ExpectWorkingModule(host);
        }
        EXPECT_EQ(first, GetModuleHandleA(path.c_str())) << "the freed module left the process";
    }
}

TEST(ModuleReload, SecondLoadSharesTheInstanceAndItsCounts)
{
    ModuleHost first;
    ASSERT_TRUE(first.loaded());
    ComRef<IProductIdentification> plugin = first.CreatePlugin();
    ASSERT_TRUE(plugin);
    {
        ModuleHost second;
        ASSERT_TRUE(second.loaded());
        EXPECT_EQ(first.handle(), second.handle());
        EXPECT_EQ(S_FALSE, second.CanUnloadNow());
    }
    // Dropping the second load left the module and the object alone.
    EXPECT_EQ(2u, plugin->AddRef());
    EXPECT_EQ(1u, plugin->Release());
    plugin.reset();
    EXPECT_EQ(S_OK, first.CanUnloadNow());
}

}  // namespace
}  // namespace moska_test
