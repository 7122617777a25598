// The whole pass over players on both routes: the order of the routes, what a
// zero from the host ends on each, and a player seen by both.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enumeration/enumeration_pass.h"
#include "tests/driver_route/failing_device_walk.h"
#include "tests/driver_route/pmsman_log.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/import_patch.h"

namespace {

struct Seen {
    std::string name;
    std::string serial;
    uint32_t connection;
};

struct Host {
    std::vector<Seen> seen;
    int stopAt = -1;  // answer 0 to the record with this index
};

int32_t __stdcall Collect(const ProductInfo *info, uint32_t context)
{
    Host *host = reinterpret_cast<Host *>(context);
    host->seen.push_back({info->pszProductName, info->pszSerialNumber ? info->pszSerialNumber : "",
                          info->dwConnection});
    return static_cast<int>(host->seen.size()) - 1 == host->stopAt ? 0 : 1;
}

// One Arden on the maker's driver, and over MTP the same Arden plus a Mira.
std::string BothRoutes()
{
    return std::string("[pmsman]\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\nfirmware = 0x01020304\n"
                       "unique_id = 0102030405060708090a0b0c0d0e0f10\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO1\nfirmware = 0x03000100\n"
                       "unique_id = 5a5a5a5a000000001111111122222222\n") +
           mdmtest::kGoodManager + mdmtest::Device("Vantrel Lumo Arden", "ARDEN1") +
           mdmtest::Device("Vantrel Lumo Mira", "MIRA1");
}

std::vector<std::string> Describe(const Host &host)
{
    std::vector<std::string> out;
    for (const Seen &s : host.seen)
        out.push_back(std::to_string(s.connection) + " " + s.name);
    return out;
}

TEST(BothRoutesPass, DriverRouteFirstThenMtpAndAPlayerOnBothIsReportedTwice)
{
    mdmtest::ScopedScenario scenario(BothRoutes());
    Host host;
    moska::RunEnumerationPass(Collect, reinterpret_cast<uint32_t>(&host));
    EXPECT_EQ((std::vector<std::string>{"1 Vantrel Lumo Arden", "1 Vantrel Lumo Corso", "7 Vantrel Lumo Arden",
                                        "7 Vantrel Lumo Mira"}),
              Describe(host));
    ASSERT_EQ(4u, host.seen.size());
    EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", host.seen[0].serial);
    EXPECT_EQ("ARDEN1", host.seen[2].serial);
}

TEST(BothRoutesPass, StopOnTheDriverRouteStillRunsTheMtpRoute)
{
    mdmtest::ScopedScenario scenario(BothRoutes());
    Host host;
    host.stopAt = 0;
    moska::RunEnumerationPass(Collect, reinterpret_cast<uint32_t>(&host));
    EXPECT_EQ((std::vector<std::string>{"1 Vantrel Lumo Arden", "7 Vantrel Lumo Arden", "7 Vantrel Lumo Mira"}),
              Describe(host));
}

TEST(BothRoutesPass, StopOnTheMtpRouteEndsThePass)
{
    mdmtest::ScopedScenario scenario(BothRoutes());
    Host host;
    host.stopAt = 2;
    moska::RunEnumerationPass(Collect, reinterpret_cast<uint32_t>(&host));
    EXPECT_EQ((std::vector<std::string>{"1 Vantrel Lumo Arden", "1 Vantrel Lumo Corso", "7 Vantrel Lumo Arden"}),
              Describe(host));
}

// A device walk that fails raises a system error or a text inside the pass;
// neither may leave the pass, and each only costs the driver route.
TEST(BothRoutesPass, FailedDeviceWalkSkipsTheDriverRouteOnly)
{
    struct Failure {
        const char *dll, *function;
        const void *replacement;
    };
    const Failure failures[] = {
        {"SETUPAPI.dll", "SetupDiGetClassDevsA", reinterpret_cast<const void *>(&moska_test::ClassDevsDenied)},
        {"CFGMGR32.dll", "CM_Get_Device_ID_Size", reinterpret_cast<const void *>(&moska_test::IdSizeNoDevnode)},
    };
    mdmtest::ScopedScenario scenario(BothRoutes());
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.function);
        moska_test::ClearPmsManLog();
        Host host;
        {
            moskatest::ImportPatch patch(nullptr, f.dll, f.function, f.replacement);
            ASSERT_TRUE(patch.active());
            EXPECT_NO_THROW(moska::RunEnumerationPass(Collect, reinterpret_cast<uint32_t>(&host)));
        }
        EXPECT_EQ((std::vector<std::string>{"7 Vantrel Lumo Arden", "7 Vantrel Lumo Mira"}), Describe(host));
        EXPECT_TRUE(moska_test::PmsManLog().empty()) << "the manager was asked without a device list";
    }
}

}  // namespace
