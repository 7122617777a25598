// IProductWatch beside the object's other interfaces: each of them leads to
// every other and to one IUnknown, and every reference taken through any of
// them counts where COM says, aggregated or not.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"

namespace moska_test {
namespace {

using WatchIdentityTest = ModuleTest;

const IID *const kInterfaces[] = {&IID_IProductIdentification, &IID_IProductExplanation, &IID_IProductWatch};

IUnknown *Ask(IUnknown *from, REFIID iid)
{
    void *out = nullptr;
    EXPECT_EQ(S_OK, from->QueryInterface(iid, &out));
    return static_cast<IUnknown *>(out);
}

// From each interface to each: the same pointer as asked for directly, and
// one IUnknown. Returns the references taken, to be counted by the caller.
int CheckEveryWay(IUnknown *identity)
{
    int taken = 0;
    for (const IID *from : kInterfaces) {
        IUnknown *start = Ask(identity, *from);
        ++taken;
        for (const IID *to : kInterfaces) {
            IUnknown *direct = Ask(identity, *to);
            IUnknown *through = Ask(start, *to);
            EXPECT_EQ(direct, through);
            IUnknown *unknown = Ask(through, IID_IUnknown);
            EXPECT_EQ(identity, unknown);
            unknown->Release();
            through->Release();
            direct->Release();
        }
        start->Release();
        --taken;
    }
    return taken;
}

TEST_F(WatchIdentityTest, EveryInterfaceLeadsToEveryOtherAndToOneUnknown)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IUnknown> identity;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, identity.out()));
    EXPECT_EQ(0, CheckEveryWay(identity.get()));

    ComRef<IProductWatch> watch;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductWatch, watch.out()));
    // The plug-in's, the identity's and the watch's: one count.
    EXPECT_EQ(4u, watch->AddRef());
    EXPECT_EQ(3u, watch->Release());
    plugin.reset();
    identity.reset();
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow()) << "the watch interface alone must keep the object";
    EXPECT_EQ(0u, watch.detach()->Release());
}

TEST_F(WatchIdentityTest, AggregatedTheWatchCountsOnTheOuterAndAnswersAsTheOuter)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    OuterRecord record;
    auto *outer = new OuterObject(record);
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    factory.reset();

    EXPECT_EQ(0, CheckEveryWay(outer));
    ComRef<IProductWatch> watch;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductWatch, watch.out()));
    EXPECT_EQ(3u, watch->AddRef()) << "AddRef through the watch must reach the outer object";
    EXPECT_EQ(2u, watch->Release());
    EXPECT_EQ(2u, outer->inner()->AddRef()) << "the inner count must not move";
    EXPECT_EQ(1u, outer->inner()->Release());

    watch.reset();
    EXPECT_EQ(0u, outerRef.detach()->Release());
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(0u, record.innerFinalRelease);
}

// An outer that hands out only IProductIdentification has no watch.
TEST_F(WatchIdentityTest, AnOuterThatDoesNotExposeTheWatchHasNone)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    OuterRecord record;
    auto *outer = new OuterObject(record, false);
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    factory.reset();

    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductIdentification, plugin.out()));
    void *object = reinterpret_cast<void *>(0x5eed5eed);
    EXPECT_EQ(E_NOINTERFACE, plugin->QueryInterface(IID_IProductWatch, &object));
    EXPECT_EQ(nullptr, object);
    plugin.reset();
    EXPECT_EQ(0u, outerRef.detach()->Release());
}

}  // namespace
}  // namespace moska_test
