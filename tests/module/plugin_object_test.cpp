// The plug-in object on its own (not aggregated): one count behind both its
// IUnknown and IProductIdentification, and COM identity.
#include <windows.h>
#include <objbase.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"

namespace moska_test {
namespace {

// A recognisable non-null value, so that a null found after a call must have been written by that
// call.
void *const kUntouched = reinterpret_cast<void *>(0x5eed5eed);

using PluginObjectTest = ModuleTest;

// A new object starts at 1, so AddRef gives 2 and Release gives 1 again. The module reports
// S_FALSE while the object lives and S_OK once the last Release has returned 0.
TEST_F(PluginObjectTest, CallerHoldsTheOnlyReferenceAndItsReleaseDestroysTheObject)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(2u, plugin->AddRef());
    EXPECT_EQ(1u, plugin->Release());
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());
    EXPECT_EQ(0u, plugin.detach()->Release());
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

// The object is created as IUnknown this time, and references taken through one pointer are given
// back through the other.
TEST_F(PluginObjectTest, UnknownAndInterfaceShareOneCount)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    ComRef<IUnknown> unknown;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unknown.out()));
    factory.reset();
    EXPECT_EQ(2u, unknown->AddRef());
    EXPECT_EQ(1u, unknown->Release());

    // The query raises the count to 2. The calls then run 3, 4, 3, 2 across both pointers, which
    // separate counts for each interface could not produce.
    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IProductIdentification, plugin.out()));
    EXPECT_EQ(3u, plugin->AddRef());
    EXPECT_EQ(4u, unknown->AddRef());
    EXPECT_EQ(3u, plugin->Release());
    EXPECT_EQ(2u, unknown->Release());

    // Dropping the interface leaves the reference held through IUnknown, so the object must
    // survive until that one goes as well.
    EXPECT_EQ(1u, plugin.detach()->Release());
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());
    EXPECT_EQ(0u, unknown.detach()->Release());
}

// Checks that queries are repeatable, reversible and reflexive: asking twice, going to IUnknown
// and back, and asking an interface for itself each give the pointer already known.
TEST_F(PluginObjectTest, IdentityHoldsAcrossInterfaces)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);

    ComRef<IUnknown> first, second;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, first.out()));
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, second.out()));
    EXPECT_EQ(first.get(), second.get()) << "IUnknown must be the same pointer every time";

    ComRef<IUnknown> fromUnknown;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, fromUnknown.out()));
    EXPECT_EQ(first.get(), fromUnknown.get());

    ComRef<IProductIdentification> again;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IProductIdentification, again.out()));
    EXPECT_EQ(plugin.get(), again.get());
    ComRef<IProductIdentification> self;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductIdentification, self.out()));
    EXPECT_EQ(plugin.get(), self.get());

    // One reference for the caller and five taken above.
    EXPECT_EQ(7u, plugin->AddRef());
    EXPECT_EQ(6u, plugin->Release());
}

// Refusals are tried from both pointers, because each could have its own QueryInterface path.
TEST_F(PluginObjectTest, MissingInterfacesAreRefusedWithoutAReference)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IUnknown> unknown;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, unknown.out()));
    for (IUnknown *side : {static_cast<IUnknown *>(plugin.get()), unknown.get()}) {
        for (const IID *iid : {&IID_IClassFactory, &IID_IMarshal, &IID_IPersist}) {
            // Reset for each query, so that a null left by an earlier refusal cannot satisfy the
            // check.
            void *object = kUntouched;
            EXPECT_EQ(E_NOINTERFACE, side->QueryInterface(*iid, &object));
            EXPECT_EQ(nullptr, object);
        }
        EXPECT_EQ(E_POINTER, side->QueryInterface(IID_IUnknown, nullptr));
    }
    // Two references are held, plugin and unknown, so AddRef gives 3 only if none of the six
    // refusals or two null-pointer calls left one behind.
    EXPECT_EQ(3u, plugin->AddRef());
    EXPECT_EQ(2u, plugin->Release());
}

// Each thread makes balanced changes to three counts: the object's, the factory's and the server
// locks. With 4 threads and 20000 rounds, every count takes 80000 increments and as many
// decrements.
TEST_F(PluginObjectTest, CountsHoldUnderReferencesFromManyThreads)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(plugin && factory);

    const int kThreads = 4;
    const int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The lambda captures the test's locals by reference, so the threads must be joined before
        // those go out of scope. The references held by the test keep both objects alive while the
        // counts move.
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                plugin->AddRef();
                factory->LockServer(TRUE);
                factory->AddRef();
                plugin->Release();
                factory->LockServer(FALSE);
                factory->Release();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // A lost update anywhere shows as a count off by one or more.
    EXPECT_EQ(2u, plugin->AddRef());
    EXPECT_EQ(1u, plugin->Release());
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
    plugin.reset();
    // The lock count cannot be read directly, so it is checked through this answer: a leftover
    // lock would give S_FALSE. The factory is still held here, so a factory reference alone does
    // not keep the module in use.
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

// Here the module's count of live objects is under strain, as each thread creates and drops 2000
// objects of its own.
TEST_F(PluginObjectTest, ObjectsCreatedAndDroppedOnManyThreadsAllCount)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    const int kThreads = 4;
    const int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                IProductIdentification *plugin = nullptr;
                if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IProductIdentification,
                                                      reinterpret_cast<void **>(&plugin))))
                    plugin->Release();
            }
        });
    }
    // Created while the threads may still be running, so its own count-up competes with theirs.
    ComRef<IProductIdentification> kept = host_.CreatePlugin();
    for (std::thread &thread : threads)
        thread.join();
    // After the joins only kept is left. S_FALSE shows that its count was not lost, and S_OK after
    // the reset shows that none of the others was left over.
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());
    kept.reset();
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

}  // namespace
}  // namespace moska_test
