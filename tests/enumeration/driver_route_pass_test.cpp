/*
 * Runs the enumeration pass over players described in scenario text and checks both the records
 * handed to the callback and the commands logged for the manager. A test installs its scenario,
 * runs the pass and then reads g_reported, which Collect fills, and the PmsMan log. Install
 * empties the log but leaves g_reported alone, so records of a second run in one test would add to
 * those of the first. Scenarios must be installed before Run, and the fixture removes them at the
 * end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enumeration/enumeration_pass.h"
#include "sim/rig/rig.h"
#include "tests/driver_route/debug_output_capture.h"
#include "tests/driver_route/pmsman_log.h"

namespace {

using Log = std::vector<std::string>;

// A copy of one reported record, taken during the callback.
struct Reported {
    ProductInfo info;
    // Own copies of the texts: info above holds only the record's pointers, which the tests do not
    // follow after the callback.
    std::string name, friendly, serial;
    uint32_t context;
};

std::vector<Reported> g_reported;
// A negative value never stops the pass.
int g_stopAfter = -1;  // return 0 from the callback once this many came

int32_t __stdcall Collect(const ProductInfo *info, uint32_t context)
{
    Reported r{*info, info->pszProductName ? info->pszProductName : "",
               info->pszFriendlyName ? info->pszFriendlyName : "",
               info->pszSerialNumber ? info->pszSerialNumber : "", context};
    g_reported.push_back(r);
    // The record is stored before the count is compared, so with g_stopAfter = 1 the first record
    // is kept and also answered with 0.
    return (g_stopAfter >= 0 && static_cast<int>(g_reported.size()) >= g_stopAfter) ? 0 : 1;
}

// Collect is a plain function and writes to globals, so SetUp has to reset them or one test would
// see the records and the stop count of another.
class DriverRoutePass : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reported.clear();
        g_stopAfter = -1;
    }
    // Runs after a failed ASSERT as well, so a scenario does not outlive its test.
    void TearDown() override { sim::RemoveScenario(); }

    static void Install(const std::string &text)
    {
        sim::InstallScenario(sim::ParseScenario(text));
        // Emptied with each scenario, so a test that installs two can compare the second log from
        // its first entry.
        moska_test::ClearPmsManLog();
    }
    // The context is just a recognisable mark; a test below expects it back unchanged.
    static void Run() { moska::RunEnumerationPass(Collect, 0x5EED); }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> n;
        for (const auto &r : g_reported)
            n.push_back(r.name);
        return n;
    }
};

// The first player's hardware ID is not recognised, so three devices give two records: device 2 in
// the log is g_reported[0] and device 3 is g_reported[1].
const char kPlayers[] =
    "[player]\ninstance = USB\\VID_0f3a&PID_4999\\UNKNOWN\nfirmware = 0x01000000\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\nfirmware = 0x01020304\n"
    "unique_id = 0102030405060708090a0b0c0d0e0f10\n"
    "[player]\ninstance = 1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\C3\nfirmware = 0x02000005\n"
    "unique_id = a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n";

// Added to kPlayers, this gives records with driver version 5.12.3 and dwLanguage 0x40. Without it
// both stay zero and the players are still reported.
const char kDriversAndLanguage[] =
    "[drivers]\nprogram_files_dir = C:\\Program Files\nusb = C:\\Program Files\n"
    "[language]\nids = 1036\n";

TEST_F(DriverRoutePass, ReportsRecognisedPlayersWithEveryField)
{
    Install(std::string("[pmsman]\n") + kPlayers + kDriversAndLanguage);
    Run();
    // An ASSERT, because the lines below index both records.
    ASSERT_EQ((std::vector<std::string>{"Vantrel Lumo Arden", "ORVEN Cantor 3"}), Names());

    const Reported &arden = g_reported[0];
    EXPECT_EQ(0x5EEDu, arden.context);
    EXPECT_EQ(72u, arden.info.cbSize);
    EXPECT_EQ((std::vector<uint8_t>{2, 46, 0, 2, 0, 0, 0, 30}),
              std::vector<uint8_t>(arden.info.productCode, arden.info.productCode + 8));
    EXPECT_EQ(arden.name, arden.friendly);
    EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", arden.serial);
    EXPECT_EQ(0x00010000u, arden.info.dwReserved1);
    EXPECT_EQ(1u, arden.info.dwConnection);
    EXPECT_EQ(16u, arden.info.firmwareVersion.cbSize);
    // The firmware value 0x01020304 splits into its top byte 1, its second byte 2 and its low 16
    // bits 0x0304, which is 3 * 256 + 4 = 772.
    EXPECT_EQ(1u, arden.info.firmwareVersion.dwMajor);
    EXPECT_EQ(2u, arden.info.firmwareVersion.dwMinor);
    EXPECT_EQ(772u, arden.info.firmwareVersion.dwBuild);
    EXPECT_EQ(0u, arden.info.dwReserved2);
    EXPECT_EQ(16u, arden.info.driverVersion.cbSize);
    EXPECT_EQ(5u, arden.info.driverVersion.dwMajor);
    EXPECT_EQ(12u, arden.info.driverVersion.dwMinor);
    EXPECT_EQ(3u, arden.info.driverVersion.dwBuild);
    EXPECT_EQ(0x40u, arden.info.dwLanguage);

    const Reported &cantor = g_reported[1];
    EXPECT_EQ("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", cantor.serial);
    EXPECT_EQ(2u, cantor.info.firmwareVersion.dwMajor);
    EXPECT_EQ(5u, cantor.info.firmwareVersion.dwBuild);
    EXPECT_EQ(0x40u, cantor.info.dwLanguage);
}

// A log entry is a command and a number that follows the device in hand. The number keeps its last
// value through the closing commands, hence "247 3" and "2 3" after device 3. Command 238 comes
// twice for a device, for the length of its path and then for the path itself.
TEST_F(DriverRoutePass, SendsTheExactCommandSequence)
{
    Install(std::string("[pmsman]\n") + kPlayers);
    Run();
    EXPECT_EQ((Log{"1 0", "246 0", "3 0",
                   "238 1", "238 1",                                // unknown hardware ID: no more
                   "238 2", "238 2", "6 2", "225 2",                // Arden
                   "238 3", "238 3", "6 3", "225 3",                // Cantor 3
                   "247 3", "2 3"}),
              moska_test::PmsManLog());
    // GetModuleHandleA neither loads the library nor takes a reference, so asking does not change
    // the answer.
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));  // unloaded
}

TEST_F(DriverRoutePass, NoDriverFileGivesZeroVersionAndTheDebuggerText)
{
    Install(std::string("[pmsman]\n") + kPlayers);
    // The capture has to exist before Run. The text is expected once for each of the two reported
    // players and not for the unrecognised one.
    moska_test::DebugOutputCapture debug;
    Run();
    ASSERT_EQ(2u, g_reported.size());
    EXPECT_EQ(0u, g_reported[0].info.driverVersion.dwMajor);
    EXPECT_EQ(0u, g_reported[0].info.driverVersion.dwMinor);
    EXPECT_EQ(0u, g_reported[0].info.driverVersion.dwBuild);
    EXPECT_EQ(0u, g_reported[0].info.dwLanguage);
    EXPECT_EQ((Log{"CMOSKA::getDriverVersion fail!!!\n", "CMOSKA::getDriverVersion fail!!!\n"}), debug.lines());
}

TEST_F(DriverRoutePass, StopFromTheCallbackEndsTheDriverRouteAndClosesTheManager)
{
    Install(std::string("[pmsman]\n") + kPlayers);
    g_stopAfter = 1;
    Run();
    EXPECT_EQ((std::vector<std::string>{"Vantrel Lumo Arden"}), Names());
    Log log = moska_test::PmsManLog();
    // Guards the step back of two entries below. The 2 in both closing entries is the Arden's
    // device number: the route stopped before it asked for device 3.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ((Log{"247 2", "2 2"}), Log(log.end() - 2, log.end()));
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));
}

// The empty log shows that not even the open, command 1, was sent when no interface is present.
TEST_F(DriverRoutePass, NoPresentInterfaceLeavesTheManagerUnloaded)
{
    Install("[pmsman]\n[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\npresent = no\n");
    Run();
    EXPECT_TRUE(g_reported.empty());
    EXPECT_TRUE(moska_test::PmsManLog().empty());
}

// The three players still have interfaces, so the manager is opened although its count says 0;
// what was begun must then be ended, with 247 and 2.
TEST_F(DriverRoutePass, CountOfZeroStillEndsQueriesAndCloses)
{
    Install(std::string("[pmsman]\ncount = 0\n") + kPlayers);
    Run();
    EXPECT_TRUE(g_reported.empty());
    EXPECT_EQ((Log{"1 0", "246 0", "3 0", "247 0", "2 0"}), moska_test::PmsManLog());
}

TEST_F(DriverRoutePass, FailedCountOrOpenEndsTheRouteQuietly)
{
    // The count, command 3, fails after a successful open, so the closing pair follows just as it
    // does for a count of zero.
    Install(std::string("[pmsman]\nfail_3 = 0x99\n") + kPlayers);
    Run();
    EXPECT_TRUE(g_reported.empty());
    EXPECT_EQ((Log{"1 0", "246 0", "3 0", "247 0", "2 0"}), moska_test::PmsManLog());

    // A failed open leaves nothing to end or close, so command 1 stands alone in the log, yet the
    // library must still be unloaded.
    Install(std::string("[pmsman]\nfail_1 = 0x98\n") + kPlayers);
    Run();
    EXPECT_TRUE(g_reported.empty());
    EXPECT_EQ((Log{"1 0"}), moska_test::PmsManLog());
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));
}

// The players are present but the text has no [pmsman] section, so there is no manager to ask
// about them.
TEST_F(DriverRoutePass, NoManagerInstalledReportsNothing)
{
    Install(kPlayers);
    Run();
    EXPECT_TRUE(g_reported.empty());
}

// A skipped device must not end the route: the good Corso stands last and would be lost. GONE has
// the same hardware ID, so reporting it by mistake would show as a second Corso.
TEST_F(DriverRoutePass, SkipsDevicesThatCannotBeJoinedOrRecognised)
{
    Install("[pmsman]\n"
            // served by the manager but unplugged: no interface to join
            "[player]\ninstance = USB\\VID_0f3a&PID_4136\\GONE\npresent = no\n"
            // an instance ID with a single backslash: the empty key
            "[player]\ninstance = USB\\VID_0f3a&PID_4110\n"
            // the manager writes the path in upper case: still joined
            "[player]\ninstance = USB\\VID_0f3a&PID_411B\\MIRA\n"
            "pmsman_path = \\\\?\\USB#VID_0F3A&PID_411B#MIRA#{3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}\n"
            // the manager's path names no interface
            "[player]\ninstance = USB\\VID_0f3a&PID_4100\\C2\npmsman_path = \\\\?\\elsewhere\n"
            // unique ID fails for this one
            "[player]\ninstance = USB\\VID_0f3a&PID_4109\\RZ\npmsman_fail_225 = 5\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO\n");
    Run();
    EXPECT_EQ((std::vector<std::string>{"Vantrel Lumo Mira", "Vantrel Lumo Corso"}), Names());
}

// Adding one to 0xFFFFFFFF gives 0 in 32 bits, 0xFFFFFFF0 is more than a 32-bit process can
// allocate, and 10 is shorter than the path that follows. These three have the Arden's hardware
// ID, so one let through would appear under that name ahead of the Corso.
TEST_F(DriverRoutePass, DevicePathLengthsThatCannotBeTrustedSkipTheDevice)
{
    Install("[pmsman]\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\WRAPS\npmsman_length = 0xFFFFFFFF\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\HUGE\npmsman_length = 0xFFFFFFF0\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\GROWS\npmsman_length = 10\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_4136\\GOOD\n");
    Run();
    EXPECT_EQ((std::vector<std::string>{"Vantrel Lumo Corso"}), Names());
    Log log = moska_test::PmsManLog();
    // The wrapping length is not asked for a second time.
    EXPECT_EQ((Log{"1 0", "246 0", "3 0", "238 1"}), Log(log.begin(), log.begin() + 4));
}

// Both instance IDs shorten to the same hardware key, so only the unique IDs tell the records
// apart. They are expected in the scenario's order.
TEST_F(DriverRoutePass, TwoPlayersOfOneModelAreBothReported)
{
    Install("[pmsman]\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A1\nunique_id = 11111111111111111111111111111111\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A2\nunique_id = 22222222222222222222222222222222\n");
    Run();
    ASSERT_EQ(2u, g_reported.size());
    EXPECT_EQ("11111111111111111111111111111111", g_reported[0].serial);
    EXPECT_EQ("22222222222222222222222222222222", g_reported[1].serial);
}

}  // namespace
