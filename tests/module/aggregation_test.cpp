// The plug-in aggregated by a host object: references taken through
// IProductIdentification count on the outer object, and the inner object
// lives exactly as long as its non-delegating reference.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"

namespace moska_test {
namespace {

// A recognisable non-null value for out pointers: after a call, a test can tell one that was left
// alone from one that was set to null.
void *const kUntouched = reinterpret_cast<void *>(0x5eed5eed);

class AggregationTest : public ModuleTest {
protected:
    // The base set-up runs first because the factory is obtained through host_. As a member of the
    // derived class, factory_ is destroyed before the base's members, so a reference still held is
    // given up first.
    void SetUp() override
    {
        ModuleTest::SetUp();
        factory_ = host_.Factory();
        ASSERT_TRUE(factory_);
    }

    ComRef<IClassFactory> factory_;
};

TEST_F(AggregationTest, InterfaceReferencesCountOnTheOuterObject)
{
    // Declared before outerRef, so it outlives the outer object even when a failed assertion
    // returns early; the outer object reports its end here and the test reads it afterwards.
    OuterRecord record;
    auto *outer = new OuterObject(record);
    // ComRef adopts the reference that came with creation and adds none, so the outer count is 1
    // from here on.
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory_.get(), IID_IUnknown));
    ASSERT_NE(nullptr, outer->inner());
    // With the factory gone, the S_FALSE below can only be due to the live inner object.
    factory_.reset();
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());

    // The outer object holds the inner's only reference; creating the inner
    // object took none on the outer.
    EXPECT_EQ(2u, outer->inner()->AddRef());
    EXPECT_EQ(1u, outer->inner()->Release());
    EXPECT_EQ(2u, outer->AddRef());
    EXPECT_EQ(1u, outer->Release());

    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductIdentification, plugin.out()));
    // The query above took the outer count from 1 to 2, so a delegating AddRef returns 3. The next
    // lines carry that one count on through either pointer: 4, 3, then 2.
    EXPECT_EQ(3u, plugin->AddRef()) << "AddRef through the interface must reach the outer object";
    EXPECT_EQ(4u, outer->AddRef());
    EXPECT_EQ(3u, outer->Release());
    EXPECT_EQ(2u, plugin->Release());
    EXPECT_EQ(2u, outer->inner()->AddRef()) << "the inner count must not move";
    EXPECT_EQ(1u, outer->inner()->Release());

    // QueryInterface through the interface is the outer object's answer.
    ComRef<IUnknown> identity;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, identity.out()));
    EXPECT_EQ(static_cast<IUnknown *>(outer), identity.get());
    // The identity pointer is a third reference on the outer object, so this probe reads 4 and
    // falls back to 3; the reset then leaves 2.
    EXPECT_EQ(4u, outer->AddRef());
    EXPECT_EQ(3u, outer->Release());
    identity.reset();

    // Detached so that the test sees the count Release returns and ComRef does not release a
    // second time.
    EXPECT_EQ(1u, plugin.detach()->Release());
    EXPECT_FALSE(record.destroyed);
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());

    EXPECT_EQ(0u, outerRef.detach()->Release());
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(0u, record.innerFinalRelease) << "the outer held the inner's last reference";
    EXPECT_EQ(S_OK, host_.CanUnloadNow()) << "the inner object outlived its last reference";
}

TEST_F(AggregationTest, InnerUnknownIsNonDelegating)
{
    OuterRecord record;
    auto *outer = new OuterObject(record);
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory_.get(), IID_IUnknown));
    IUnknown *inner = outer->inner();
    ASSERT_NE(nullptr, inner);
    // The outer object needs an IUnknown that is not its own: one that delegated would send the
    // final Release back to the outer and never free the inner.
    ASSERT_NE(static_cast<IUnknown *>(outer), inner);

    // Asked for IUnknown, the inner object answers with itself and counts it.
    IUnknown *self = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&self)));
    EXPECT_EQ(inner, self);
    EXPECT_EQ(1u, self->Release());

    // Asked for its interface, it counts on the outer object instead.
    IProductIdentification *plugin = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IProductIdentification,
                                          reinterpret_cast<void **>(&plugin)));
    // One reference from creation and one from the query make 2, so the probe returns 3. The inner
    // probe below still goes from 1 to 2 and back.
    EXPECT_EQ(3u, outer->AddRef());
    EXPECT_EQ(2u, outer->Release());
    EXPECT_EQ(2u, inner->AddRef());
    EXPECT_EQ(1u, inner->Release());
    EXPECT_EQ(1u, plugin->Release());

    void *object = kUntouched;
    EXPECT_EQ(E_NOINTERFACE, inner->QueryInterface(IID_IClassFactory, &object));
    // A failed QueryInterface sets the out pointer to null, whereas the refused CreateInstance in
    // the next test leaves it alone.
    EXPECT_EQ(nullptr, object);

    outerRef.reset();
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(0u, record.innerFinalRelease);
}

TEST_F(AggregationTest, AggregationAskingForAnyOtherInterfaceIsRefused)
{
    // COM lets an aggregating caller ask for IUnknown only, since that is how the outer object
    // gets the non-delegating pointer. Even interfaces the object does have are refused here.
    for (const IID *iid : {&IID_IProductIdentification, &IID_IProductExplanation, &IID_IClassFactory}) {
        OuterRecord record;
        auto *outer = new OuterObject(record);
        ComRef<IUnknown> outerRef(outer);
        void *object = kUntouched;
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory_->CreateInstance(outer, *iid, &object));
        EXPECT_EQ(kUntouched, object);
        // factory_ is still held at this point, but a factory alone does not keep the module
        // loaded, so S_OK does mean that no object exists.
        EXPECT_EQ(S_OK, host_.CanUnloadNow()) << "a refused aggregation must create nothing";
        EXPECT_EQ(2u, outer->AddRef()) << "a refused aggregation must not touch the outer object";
        EXPECT_EQ(1u, outer->Release());
    }
}

}  // namespace
}  // namespace moska_test
