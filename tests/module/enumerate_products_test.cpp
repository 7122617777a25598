// EnumerateProducts as a host calls it. The pass reads the prefix's device
// interfaces and device manager, so this program holds the prefix lock.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sim/rig/rig.h"
#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"
#include "tests/module/product_collector.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/scenario_file.h"

// Runs the plug-in's enumeration pass over simulated players and checks the records that reach the
// host's callback. A test that needs players installs its scenario before it creates the plug-in,
// hands over ProductCollector::Callback with the collector's own context value, and reads the
// collected records once the call has returned. Enumerate and ExpectWellFormed hold the checks the
// tests share; the tests themselves add order, number and contents. The last two reach the same
// pass through an aggregating outer object and through C functions that are given the class
// factory.
extern "C" const CLSID *moska_c_host_plugin_class(void);
extern "C" HRESULT moska_c_host_enumerate(IClassFactory *factory, ProductCallback callback,
                                          uint32_t context);

namespace moska_test {
namespace {

// The soak scenario: several players the plug-in reports on each route, and
// some it does not. Installed whole, or with the sections of one route only,
// and taken down again at the end of the scope.
enum class Routes { kBoth, kDriverOnly, kMtpOnly };

class SoakPlayers {
public:
    explicit SoakPlayers(Routes routes) : installed_(Sections(routes)) {}

private:
    static sim::Scenario Sections(Routes routes)
    {
        const std::set<std::string> driver{"pmsman", "player", "drivers", "language"};
        const std::set<std::string> mtp{"mdm", "credentials", "credential_files", "mtp_device"};
        sim::Scenario scenario = sim::LoadScenario(moskatest::ScenarioFile("soak.txt"));
        std::vector<sim::ScenarioSection> kept;
        // A section is dropped only if it belongs to the route not wanted, so one named in neither
        // set stays in for each choice. With kDriverOnly, [mdm] goes and [player] stays. Under
        // kBoth neither test can hold, and the file's sections are kept whole and in their order.
        for (const sim::ScenarioSection &section : scenario.sections) {
            if (routes == Routes::kDriverOnly && mtp.count(section.name))
                continue;
            if (routes == Routes::kMtpOnly && driver.count(section.name))
                continue;
            kept.push_back(section);
        }
        scenario.sections = kept;
        return scenario;
    }

    sim::ScopedScenario installed_;
};

int CountConnection(const ProductCollector &collector, uint32_t connection)
{
    int n = 0;
    for (const CollectedProduct &product : collector.products())
        n += product.record.dwConnection == connection ? 1 : 0;
    return n;
}

class EnumerateProductsTest : public ModuleTest {
protected:
    // Runs one pass through `plugin` into `collector`; the pass must answer
    // S_OK however it ends.
    static void Enumerate(IProductIdentification *plugin, ProductCollector &collector)
    {
        // EXPECT and not ASSERT: after a wrong answer the caller still goes on to compare what was
        // collected.
        EXPECT_EQ(S_OK, plugin->EnumerateProducts(&ProductCollector::Callback, collector.context()));
    }

    // What holds for every record a pass reports, whatever the players.
    static void ExpectWellFormed(const CollectedProduct &product)
    {
        const ProductInfo &r = product.record;
        // The sizes here are written as numbers and not as sizeof, so a change to the record's
        // layout fails the test instead of being followed silently by both sides.
        EXPECT_EQ(72u, r.cbSize);
        EXPECT_EQ(PRODUCT_RESERVED1, r.dwReserved1);
        EXPECT_TRUE(r.dwConnection == PRODUCT_CONNECTION_DRIVER ||
                    r.dwConnection == PRODUCT_CONNECTION_MTP)
            << r.dwConnection;
        // Both version blocks carry their own size even where there is no version to give: a
        // media-device-manager record has driver version 0 and still says 16.
        EXPECT_EQ(16u, r.firmwareVersion.cbSize);
        EXPECT_EQ(0u, r.dwReserved2);
        EXPECT_EQ(16u, r.driverVersion.cbSize);
        // Checked apart from the comparison below, which two empty names would also pass.
        EXPECT_TRUE(product.hasProductName);
        EXPECT_EQ(product.productName, product.friendlyName);
    }
};

TEST_F(EnumerateProductsTest, PassAnswersOkAndReportsOnlyWellFormedRecords)
{
    // Declared before the plug-in and so destroyed after it: the object is released while its
    // players are still installed.
    SoakPlayers players(Routes::kBoth);
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    // Twice on one object: nothing of a pass survives into the next, so both
    // report the same players.
    std::vector<std::tuple<uint32_t, std::string, std::string>> first;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        ProductCollector collector;
        Enumerate(plugin.get(), collector);
        EXPECT_EQ(collector.calls(), static_cast<int>(collector.products().size()))
            << "a null record reached the host";
        // Each route has to contribute, otherwise the loop below would pass with nothing to check.
        EXPECT_GT(CountConnection(collector, PRODUCT_CONNECTION_DRIVER), 0);
        EXPECT_GT(CountConnection(collector, PRODUCT_CONNECTION_MTP), 0);
        std::vector<std::tuple<uint32_t, std::string, std::string>> seen;
        for (const CollectedProduct &product : collector.products()) {
            ExpectWellFormed(product);
            // The serial number tells two players of one model apart. The lists are compared
            // element by element, so the second pass must also keep the first one's order.
            seen.emplace_back(product.record.dwConnection, product.productName, product.serialNumber);
        }
        if (pass == 0)
            first = seen;
        else
            EXPECT_EQ(first, seen);
    }
    // AddRef answers the new count: one reference held by `plugin` and this one make 2. The
    // Release takes it back to 1, which leaves the reference that `plugin` gives up at the end of
    // the test.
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
    // ASSERT, because the two records are indexed below. The driver route reports first, so its
    // player is record 0.
    ASSERT_EQ(2u, collector.products().size());
    for (const CollectedProduct &product : collector.products())
        ExpectWellFormed(product);

    const CollectedProduct &driver = collector.products()[0];
    EXPECT_EQ("Vantrel Lumo Arden", driver.productName);
    EXPECT_EQ(PRODUCT_CONNECTION_DRIVER, driver.record.dwConnection);
    EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", driver.serialNumber);
    const uint8_t ardenCode[8] = {2, 46, 0, 2, 0, 0, 0, 30};
    EXPECT_EQ(0, memcmp(ardenCode, driver.record.productCode, 8));
    // The scenario's firmware 0x02030105 is split as top byte 2, next byte 3 and the low 16 bits
    // 0x0105 as the build.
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
    // Driver version and language belong to the driver route; a record of this route leaves them
    // 0.
    EXPECT_EQ(0u, mtp.record.driverVersion.dwMajor);
    EXPECT_EQ(0u, mtp.record.dwLanguage);
}

// A host that answers 0 to every record: the stop ends the route it came
// from, so players of one route give exactly one record, and players of both
// one record of each (a stop on the driver route does not end the pass).
TEST_F(EnumerateProductsTest, HostStoppingAtTheFirstRecordStillGetsOk)
{
    const struct {
        const char *what;
        Routes routes;
        std::vector<uint32_t> connections;  // of the records reported, in order
    } cases[] = {
        {"driver route players", Routes::kDriverOnly, {PRODUCT_CONNECTION_DRIVER}},
        {"media-device-manager players", Routes::kMtpOnly, {PRODUCT_CONNECTION_MTP}},
        {"players of both routes", Routes::kBoth, {PRODUCT_CONNECTION_DRIVER, PRODUCT_CONNECTION_MTP}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SoakPlayers players(c.routes);
        ComRef<IProductIdentification> plugin = host_.CreatePlugin();
        ASSERT_TRUE(plugin);
        // Without the stop each route has more than one record to give.
        ProductCollector all;
        Enumerate(plugin.get(), all);
        for (uint32_t connection : c.connections)
            ASSERT_GE(CountConnection(all, connection), 2) << connection;

        // With players of both routes the count of 2 needs a 0 for the second record as well: a 1
        // there would let the media-device-manager route go on to its next player.
        ProductCollector stopping(1);
        Enumerate(plugin.get(), stopping);
        EXPECT_EQ(static_cast<int>(c.connections.size()), stopping.calls());
        std::vector<uint32_t> connections;
        for (const CollectedProduct &product : stopping.products()) {
            ExpectWellFormed(product);
            connections.push_back(product.record.dwConnection);
        }
        EXPECT_EQ(c.connections, connections);
        // Each record is its route's first.
        for (const CollectedProduct &product : stopping.products())
            for (const CollectedProduct &unstopped : all.products())
                if (unstopped.record.dwConnection == product.record.dwConnection) {
                    EXPECT_EQ(unstopped.serialNumber, product.serialNumber);
                    // Leaves the inner loop after the first record of the same route, so the
                    // comparison is with that route's first player and not with a later one.
                    break;
                }
    }
}

// A missing callback is answered with S_OK and not with an error, and no scenario is needed to see
// it.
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
    // Declared before the outer object and kept outside it, because it is read after the last
    // reference is gone. `plugin` is reset first, then `outerRef`, whose release takes the outer
    // down.
    OuterRecord record;
    auto *outer = new OuterObject(record);
    ComRef<IUnknown> outerRef(outer);
    // COM lets an object be created for an outer only when IUnknown is the interface asked for;
    // others are then fetched through the outer, as the next query does.
    ASSERT_EQ(S_OK, outer->Aggregate(factory.get(), IID_IUnknown));
    ComRef<IProductIdentification> plugin;
    ASSERT_EQ(S_OK, outerRef->QueryInterface(IID_IProductIdentification, plugin.out()));
    ProductCollector collector;
    Enumerate(plugin.get(), collector);
    // Counts to 3: `outerRef`, `plugin`, whose reference an aggregated object passes on to its
    // outer, and this one. A pass that kept a reference would make it 4.
    EXPECT_EQ(3u, outer->AddRef());
    EXPECT_EQ(2u, outer->Release());
    plugin.reset();
    outerRef.reset();
    EXPECT_EQ(0u, record.innerFinalRelease);
}

TEST_F(EnumerateProductsTest, CHostDrivesThePluginThroughItsMethodTables)
{
    EXPECT_TRUE(IsEqualCLSID(CLSID_MOSKA, *moska_c_host_plugin_class()));
    // The line above compares values, this one addresses: a second copy of the same CLSID would
    // pass there and fail here.
    EXPECT_EQ(&CLSID_MOSKA, moska_c_host_plugin_class()) << "C and C++ hosts share one constant";
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    ProductCollector collector;
    EXPECT_EQ(S_OK, moska_c_host_enumerate(factory.get(), &ProductCollector::Callback,
                                           collector.context()));
    // This test installs no players itself, so it checks the form of whatever is reported and not
    // how many records there are.
    for (const CollectedProduct &product : collector.products())
        ExpectWellFormed(product);
}

}  // namespace
}  // namespace moska_test
