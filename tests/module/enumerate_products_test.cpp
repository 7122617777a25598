// EnumerateProducts as a host calls it. The pass reads the prefix's device
// interfaces and device manager, so this program holds the prefix lock.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"
#include "tests/module/product_collector.h"
#include "tests/mtp_route/mdm_scenario.h"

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

TEST_F(EnumerateProductsTest, ReportsPlayersOfBothRoutesWithTheirRecords)
{
    mdmtest::ScopedScenario scenario(
        std::string("[pmsman]\n"
                    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\nfirmware = 0x02030105\n"
                    "unique_id = 0102030405060708090a0b0c0d0e0f10\n"
                    "[drivers]\nprogram_files_dir = C:\\Program Files\nusb = C:\\Program Files\n"
                    "[language]\nids = 1036\n") +
        mdmtest::kGoodManager + mdmtest::Device("Vantrel Lumo Mira", "MIRA1", "1.21.02e"));
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ProductCollector collector;
    Enumerate(plugin.get(), collector);
    ASSERT_EQ(2u, collector.products().size());
    for (const CollectedProduct &product : collector.products())
        ExpectWellFormed(product);

    const CollectedProduct &driver = collector.products()[0];
    EXPECT_EQ("Vantrel Lumo Arden", driver.productName);
    EXPECT_EQ(PRODUCT_CONNECTION_DRIVER, driver.record.dwConnection);
    EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", driver.serialNumber);
    const uint8_t ardenCode[8] = {2, 46, 0, 2, 0, 0, 0, 30};
    EXPECT_EQ(0, memcmp(ardenCode, driver.record.productCode, 8));
    EXPECT_EQ(2u, driver.record.firmwareVersion.dwMajor);
    EXPECT_EQ(3u, driver.record.firmwareVersion.dwMinor);
    EXPECT_EQ(0x105u, driver.record.firmwareVersion.dwBuild);
    EXPECT_EQ(5u, driver.record.driverVersion.dwMajor);
    EXPECT_EQ(12u, driver.record.driverVersion.dwMinor);
    EXPECT_EQ(3u, driver.record.driverVersion.dwBuild);
    EXPECT_EQ(0x40u, driver.record.dwLanguage) << "French";

    const CollectedProduct &mtp = collector.products()[1];
    EXPECT_EQ("Vantrel Lumo Mira", mtp.productName);
    EXPECT_EQ(PRODUCT_CONNECTION_MTP, mtp.record.dwConnection);
    EXPECT_EQ("MIRA1", mtp.serialNumber);
    const uint8_t miraCode[8] = {2, 38, 0, 2, 0, 0, 0, 115};
    EXPECT_EQ(0, memcmp(miraCode, mtp.record.productCode, 8));
    EXPECT_EQ(0u, mtp.record.driverVersion.dwMajor);
    EXPECT_EQ(0u, mtp.record.dwLanguage);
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
