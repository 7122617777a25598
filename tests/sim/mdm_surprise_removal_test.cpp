// A device pulled out of the device manager double while a session holds it:
// the session still lists it (it was there when the session began), but the
// device answers no further call, and the route passes it over, leaving
// nothing of it behind. The plug-in's own route object is the authenticated
// client the double needs.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "mtp_route/mdm_device_list.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/mtp_route/mdm_scenario.h"

namespace {

using mdmtest::CallLog;
using mdmtest::Count;

std::string Scenario(const char *removal)
{
    std::string device1 =
        "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.21.02e\nmodel = Vantrel Lumo Arden\n"
        "mtp_manufacturer = Vantrel Technology Ltd\nmtp_model = Vantrel Lumo Arden\nmtp_serial = PULLED1\n";
    std::string device2 =
        "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nfirmware = 2.00.01\nmodel = Vantrel Lumo Corso\n"
        "mtp_manufacturer = Vantrel Technology Ltd\nmtp_model = Vantrel Lumo Corso\nmtp_serial = STAYS2\n";
    return std::string("[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 5\n") + removal +
           "[credentials]\nseed = 5\n" + device1 + device2;
}

class SurpriseRemoval : public ::testing::Test {
protected:
    void SetUp() override { com_ = CoInitialize(nullptr); }
    void TearDown() override
    {
        sim::RemoveScenario();
        if (SUCCEEDED(com_))
            CoUninitialize();
    }
    HRESULT com_ = E_FAIL;
};

TEST_F(SurpriseRemoval, DevicePulledOutDuringASessionAnswersNoMoreAndIsPassedOver)
{
    const sim::Scenario scenario = sim::ParseScenario(Scenario("removal = surprise\n"));
    sim::InstallScenario(scenario);
    sim::LiveScenario live(scenario);
    {
        moska::CMdmDeviceList list;
        ASSERT_TRUE(list.Open());
        live.PlugMtpDevice(0, false);  // after the session began, before its walk
        int32_t count = -1;
        list.Refresh(&count);
        ASSERT_EQ(1, count);
        EXPECT_TRUE(list.ModelIs(0, "Vantrel Lumo Corso"));
        list.Close();
    }
    const std::string log = CallLog();
    EXPECT_EQ(1, Count(log, "device 0 pulled out"));
    EXPECT_EQ(0, Count(log, "device 1 pulled out"));
    EXPECT_EQ(1, Count(log, "device 0 destroyed")) << "the pulled device's object is released like any other";
    EXPECT_EQ(1, Count(log, "device 1 destroyed"));
    EXPECT_EQ(1, Count(log, "manager destroyed"));

    // Plugged again, it is a device of the next session.
    live.PlugMtpDevice(0, true);
    moska::CMdmDeviceList next;
    ASSERT_TRUE(next.Open());
    int32_t count = -1;
    next.Refresh(&count);
    EXPECT_EQ(2, count);
    next.Close();
}

// Without "removal = surprise" a session's devices answer as listed when it
// began, and no device call looks at the scenario file.
TEST_F(SurpriseRemoval, OtherwiseASessionKeepsWhatItListed)
{
    const sim::Scenario scenario = sim::ParseScenario(Scenario(""));
    sim::InstallScenario(scenario);
    sim::LiveScenario live(scenario);
    moska::CMdmDeviceList list;
    ASSERT_TRUE(list.Open());
    live.PlugMtpDevice(0, false);
    int32_t count = -1;
    list.Refresh(&count);
    EXPECT_EQ(2, count);
    list.Close();
    EXPECT_EQ(0, Count(CallLog(), "pulled out"));
}

}  // namespace
