// IProductExplanation beside IProductIdentification on one object: either
// interface leads to the other and to one IUnknown, and every reference
// taken through either counts where COM says, aggregated or not.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"

namespace moska_test {
namespace {

using ExplanationIdentityTest = ModuleTest;

// One object is reached through five extra QueryInterface results and two starting references,
// then released step by step. Pointer comparisons check identity, and the numbers returned by
// AddRef and Release check that both interfaces share a count.
TEST_F(ExplanationIdentityTest, BothInterfacesLeadToEachOtherAndToOneUnknownWithOneCount)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IProductExplanation> explanation;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, explanation.out()));
    ASSERT_TRUE(explanation);
    // The interfaces sit at different addresses in the object, so the equalities below show that
    // QueryInterface adjusts the pointer and does not just hand back the one it was called on.
    EXPECT_NE(static_cast<void *>(plugin.get()), static_cast<void *>(explanation.get()));

    ComRef<IProductIdentification> back;
    ASSERT_EQ(S_OK, explanation->QueryInterface(IID_IProductIdentification, back.out()));
    EXPECT_EQ(plugin.get(), back.get());
    ComRef<IProductExplanation> self;
    ASSERT_EQ(S_OK, explanation->QueryInterface(IID_IProductExplanation, self.out()));
    EXPECT_EQ(explanation.get(), self.get());

    // COM identity is decided by comparing IUnknown pointers, so the query must give the same
    // address whichever interface it starts from.
    ComRef<IUnknown> fromPlugin, fromExplanation;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, fromPlugin.out()));
    ASSERT_EQ(S_OK, explanation->QueryInterface(IID_IUnknown, fromExplanation.out()));
    EXPECT_EQ(fromPlugin.get(), fromExplanation.get());
    ComRef<IProductExplanation> fromUnknown;
    ASSERT_EQ(S_OK, fromPlugin->QueryInterface(IID_IProductExplanation, fromUnknown.out()));
    EXPECT_EQ(explanation.get(), fromUnknown.get());

    // The caller's reference and the six taken above, on one count.
    EXPECT_EQ(8u, explanation->AddRef());
    EXPECT_EQ(9u, plugin->AddRef());
    EXPECT_EQ(8u, explanation->Release());
    EXPECT_EQ(7u, plugin->Release());

    // A non-null start value makes the null check below meaningful: it passes only if the refused
    // QueryInterface wrote to the pointer.
    void *object = reinterpret_cast<void *>(0x5eed5eed);
    EXPECT_EQ(E_NOINTERFACE, explanation->QueryInterface(IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, explanation->QueryInterface(IID_IUnknown, nullptr));

    // Six of the seven references go here, the original one included, which leaves only the
    // explanation's.
    back.reset();
    self.reset();
    fromPlugin.reset();
    fromExplanation.reset();
    fromUnknown.reset();
    plugin.reset();
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow()) << "the explanation alone must keep the object";
    // detach hands over the raw pointer without releasing it, so the test makes the last Release
    // itself and can read the 0 it returns.
    EXPECT_EQ(0u, explanation.detach()->Release());
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

// With an outer object in place there are two counts. Interface references go to the outer's
// count, while the inner's own IUnknown keeps a separate one that stays at 1 until the outer lets
// go.
TEST_F(ExplanationIdentityTest, AggregatedTheExplanationCountsOnTheOuterAndAnswersAsTheOuter)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    OuterRecord record;
    // The outer starts at one reference and outerRef takes that one over, so the raw pointer stays
    // usable only while outerRef holds it.
    auto *outer = new OuterObject(record);
    ComRef<IUnknown> outerRef(outer);
    // COM requires IID_IUnknown when creating an aggregated object; the pointer returned is the
    // inner's non-delegating IUnknown, which the outer keeps.
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    factory.reset();

    ComRef<IProductExplanation> explanation;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductExplanation, explanation.out()));
    // outerRef and explanation make 2 on the outer, so this AddRef gives 3.
    EXPECT_EQ(3u, explanation->AddRef()) << "AddRef through the explanation must reach the outer object";
    EXPECT_EQ(2u, explanation->Release());
    // The inner count was 1 from creation. It answers 2 here although the explanation is held, so
    // that reference was not counted on the inner.
    EXPECT_EQ(2u, outer->inner()->AddRef()) << "the inner count must not move";
    EXPECT_EQ(1u, outer->inner()->Release());

    ComRef<IUnknown> identity;
    ASSERT_EQ(S_OK, explanation->QueryInterface(IID_IUnknown, identity.out()));
    // The inner passes the query on to the outer, so the identity seen by a client is the outer's
    // and never the inner's private IUnknown.
    EXPECT_EQ(static_cast<IUnknown *>(outer), identity.get());
    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, explanation->QueryInterface(IID_IProductIdentification, plugin.out()));
    ComRef<IProductExplanation> again;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, again.out()));
    EXPECT_EQ(explanation.get(), again.get());

    // These four references all count on the outer and must go first, so that the Release below is
    // its last and returns 0.
    identity.reset();
    plugin.reset();
    again.reset();
    explanation.reset();
    EXPECT_EQ(0u, outerRef.detach()->Release());
    // The record is a local of the test, so it can still be read after the outer has deleted
    // itself.
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(0u, record.innerFinalRelease);
}

// The aggregate's interfaces are the outer object's to choose: one that
// hands out only IProductIdentification has no explanation, and the inner
// object does not offer one behind its back.
TEST_F(ExplanationIdentityTest, AnOuterThatDoesNotExposeTheExplanationHasNone)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    OuterRecord record;
    // With false, the outer's QueryInterface refuses IID_IProductExplanation before it asks the
    // inner object.
    auto *outer = new OuterObject(record, false);
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    factory.reset();

    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductIdentification, plugin.out()));
    void *object = reinterpret_cast<void *>(0x5eed5eed);
    // The plug-in interface forwards this query to the outer, which refuses it; an inner answering
    // for itself would return S_OK here.
    EXPECT_EQ(E_NOINTERFACE, plugin->QueryInterface(IID_IProductExplanation, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_NOINTERFACE, outerRef->QueryInterface(IID_IProductExplanation, &object));

    // The outer object itself reaches it through the inner's own IUnknown.
    ComRef<IProductExplanation> inner;
    // The non-delegating IUnknown answers for the inner alone, so the outer's choice does not
    // apply, yet the interface it returns still adds its reference to the outer.
    ASSERT_EQ(S_OK, outer->inner()->QueryInterface(IID_IProductExplanation, inner.out()));
    // The outer's own reference, the plug-in interface's and this one.
    EXPECT_EQ(4u, inner->AddRef()) << "even so it counts on the outer object";
    EXPECT_EQ(3u, inner->Release());

    inner.reset();
    plugin.reset();
    EXPECT_EQ(0u, outerRef.detach()->Release());
    EXPECT_EQ(0u, record.innerFinalRelease);
}

}  // namespace
}  // namespace moska_test
