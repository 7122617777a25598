// EnumerateProducts as a host calls it. The pass reads the prefix's device
// interfaces and device manager, so this program holds the prefix lock; a
// scenario with players on both routes installs through sim::InstallScenario
// in a test of its own here and compares Enumerate()'s records.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"
#include "tests/module/product_collector.h"

extern "C" const CLSID *moska_c_host_plugin_class(void);
extern "C" HRESULT moska_c_host_enumerate(IClassFactory *factory, ProductCallback callback,
                                          uint32_t context);

namespace moska_test {
namespace {

class EnumerateProductsTest : public ModuleTest {
protected:
    // Runs one pass through `plugin` into `collector`; the pass must answer
    // S_OK however it ends.
    static void Enumerate(IProductIdentification *plugin, ProductCollector &collector)
    {
        EXPECT_EQ(S_OK, plugin->EnumerateProducts(&ProductCollector::Callback, collector.context()));
    }

    // What holds for every record a pass reports, whatever the players.
    static void ExpectWellFormed(const CollectedProduct &product)
    {
        const ProductInfo &r = product.record;
        EXPECT_EQ(72u, r.cbSize);
        EXPECT_EQ(PRODUCT_RESERVED1, r.dwReserved1);
        EXPECT_TRUE(r.dwConnection == PRODUCT_CONNECTION_DRIVER ||
                    r.dwConnection == PRODUCT_CONNECTION_MTP)
            << r.dwConnection;
        EXPECT_EQ(16u, r.firmwareVersion.cbSize);
        EXPECT_EQ(0u, r.dwReserved2);
        EXPECT_EQ(16u, r.driverVersion.cbSize);
        EXPECT_TRUE(product.hasProductName);
        EXPECT_EQ(product.productName, product.friendlyName);
    }
};

TEST_F(EnumerateProductsTest, PassAnswersOkAndReportsOnlyWellFormedRecords)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    // Twice on one object: nothing of a pass survives into the next.
    for (int pass = 0; pass < 2; ++pass) {
        ProductCollector collector;
        Enumerate(plugin.get(), collector);
        EXPECT_EQ(collector.calls(), static_cast<int>(collector.products().size()))
            << "a null record reached the host";
        for (const CollectedProduct &product : collector.products())
            ExpectWellFormed(product);
    }
    EXPECT_EQ(2u, plugin->AddRef()) << "the pass kept a reference to the object";
    EXPECT_EQ(1u, plugin->Release());
}

TEST_F(EnumerateProductsTest, HostStoppingAtTheFirstRecordStillGetsOk)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ProductCollector collector(1);
    Enumerate(plugin.get(), collector);
    EXPECT_LE(collector.calls(), 1);
}

TEST_F(EnumerateProductsTest, NoCallbackMeansNothingToReport)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(S_OK, plugin->EnumerateProducts(nullptr, 0));
}

TEST_F(EnumerateProductsTest, AggregatedObjectEnumeratesThroughTheOuter)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    OuterRecord record;
    auto *outer = new OuterObject(record);
    ComRef<IUnknown> outerRef(outer);
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductIdentification, plugin.out()));
    ProductCollector collector;
    Enumerate(plugin.get(), collector);
    EXPECT_EQ(3u, outer->AddRef());
    EXPECT_EQ(2u, outer->Release());
    plugin.reset();
    outerRef.reset();
    EXPECT_EQ(0u, record.innerFinalRelease);
}

TEST_F(EnumerateProductsTest, CHostDrivesThePluginThroughItsMethodTables)
{
    EXPECT_TRUE(IsEqualCLSID(CLSID_MOSKA, *moska_c_host_plugin_class()));
    EXPECT_EQ(&CLSID_MOSKA, moska_c_host_plugin_class()) << "C and C++ hosts share one constant";
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    ProductCollector collector;
    EXPECT_EQ(S_OK, moska_c_host_enumerate(factory.get(), &ProductCollector::Callback,
                                           collector.context()));
    for (const CollectedProduct &product : collector.products())
        ExpectWellFormed(product);
}

}  // namespace
}  // namespace moska_test
