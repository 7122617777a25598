// A running scenario changes under the programs that use it: these show that
// plugging and unplugging a player moves its interface and the manager's
// device list together, that devices of the device manager and failures of
// either manager come and go in the files the doubles read, and that a file
// replaced while a double reads it is read whole, old or new.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_route/player_interface_class.h"
#include "platform/device_info_set.h"
#include "sim/file_snapshot.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/file_replacement.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/pmsman_part.h"
#include "sim/rig/rig.h"

namespace {

const char kScenario[] =
    "[pmsman]\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\LIVE001\nfirmware = 1\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\LIVE002\nfirmware = 2\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_411B\\LIVE003\nfirmware = 3\n"
    "[mdm]\nversion = 10\n"
    "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nmodel = Vantrel Lumo Arden\n"
    "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nmodel = Vantrel Lumo Corso\n";

// The instance ID's serial part of a device path: what stands between the
// last '#' before the class GUID and that GUID.
std::string SerialPart(const std::string &path)
{
    size_t end = path.rfind("#{"), begin = path.rfind('#', end - 1);
    return path.substr(begin + 1, end - begin - 1);
}

// The instance IDs' serial parts of the present interfaces, in SetupAPI's order.
std::vector<std::string> PresentPlayers()
{
    std::vector<std::string> out;
    moska::DeviceInfoSet set(SetupDiGetClassDevsA(&moska::kPlayerInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return out;
    SP_DEVICE_INTERFACE_DATA data{sizeof data};
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &moska::kPlayerInterfaceClass, i, &data);
         ++i) {
        char buffer[1024];
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set.get(), &data, detail, sizeof buffer, nullptr, nullptr))
            out.push_back(SerialPart(detail->DevicePath));
    }
    return out;
}

// The serial parts of the paths the manager's list holds, in device order.
std::vector<std::string> ManagerPlayers()
{
    std::vector<std::string> out;
    sim::Scenario ini = sim::LoadScenario(sim::PmsManSettingsPath());
    for (int n = 1;; ++n) {
        const sim::ScenarioSection *device = ini.first("device" + std::to_string(n));
        if (!device)
            return out;
        out.push_back(SerialPart(device->get("path")));
    }
}

std::vector<std::string> MtpModels()
{
    std::vector<std::string> out;
    const sim::Scenario served = sim::LoadScenario(sim::MdmDoubleScenarioPath());
    for (const sim::ScenarioSection *d : served.all("mtp_device"))
        out.push_back(d->get("model"));
    return out;
}

class LiveScenario : public ::testing::Test {
protected:
    void SetUp() override { sim::InstallScenario(sim::ParseScenario(kScenario)); }
    void TearDown() override { sim::RemoveScenario(); }
};

using Names = std::vector<std::string>;

TEST_F(LiveScenario, UnpluggedPlayerLeavesInterfacesAndManagerTogether)
{
    sim::LiveScenario live(sim::ParseScenario(kScenario));
    ASSERT_EQ(3u, live.playerCount());
    EXPECT_EQ((Names{"live001", "live002", "live003"}), ManagerPlayers());

    live.PlugPlayer(1, false);
    EXPECT_EQ((Names{"live001", "live003"}), ManagerPlayers()) << "the manager numbers the rest from 1";
    Names present = PresentPlayers();
    EXPECT_EQ(2u, present.size());
    EXPECT_EQ(0, std::count(present.begin(), present.end(), "live002"));

    live.PlugPlayer(0, false);
    EXPECT_EQ((Names{"live003"}), ManagerPlayers());
    EXPECT_EQ((Names{"live003"}), PresentPlayers());

    live.PlugPlayer(1, true);
    live.PlugPlayer(0, true);
    EXPECT_EQ((Names{"live001", "live002", "live003"}), ManagerPlayers()) << "back in scenario order";
    EXPECT_EQ(3u, PresentPlayers().size());
}

TEST_F(LiveScenario, MtpDevicesAndFailuresComeAndGo)
{
    sim::LiveScenario live(sim::ParseScenario(kScenario));
    ASSERT_EQ(2u, live.mtpDeviceCount());
    live.PlugMtpDevice(0, false);
    EXPECT_EQ((Names{"Vantrel Lumo Corso"}), MtpModels());
    live.FailDeviceManager("auth, next");
    EXPECT_EQ("auth, next", sim::LoadScenario(sim::MdmDoubleScenarioPath()).first("mdm")->get("fail"));
    live.PlugMtpDevice(0, true);
    live.FailDeviceManager("");
    EXPECT_EQ((Names{"Vantrel Lumo Arden", "Vantrel Lumo Corso"}), MtpModels());
    EXPECT_EQ("", sim::LoadScenario(sim::MdmDoubleScenarioPath()).first("mdm")->get("fail"));

    live.FailManagerCommand(225, 0x1f);
    EXPECT_EQ("0x1f", "0x" + [] {
        std::stringstream hex;
        hex << std::hex
            << std::stoul(sim::LoadScenario(sim::PmsManSettingsPath()).first("manager")->get("fail.225"));
        return hex.str();
    }());
    live.ClearManagerFailure(225);
    EXPECT_FALSE(sim::LoadScenario(sim::PmsManSettingsPath()).first("manager")->has("fail.225"));
    EXPECT_EQ(3u, ManagerPlayers().size());
}

// The doubles' own reader against a writer replacing the file as fast as it
// can: every look finds one of the two texts whole.
TEST(FileReplacement, ReaderSeesTheOldTextOrTheNewNeverPart)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string path = std::string(temp) + "replaced-" + std::to_string(GetCurrentProcessId()) + ".ini";
    const std::string shortText = "[device1]\r\npath = a\r\n";
    const std::string longText = shortText + std::string(4096, 'x') + "\r\n[device2]\r\npath = b\r\n";
    sim::ReplaceFileContents(path, shortText);

    std::atomic<bool> done{false};
    int wrong = 0, looks = 0;
    std::thread reader([&] {
        SimFileSnapshot snapshot{};
        while (!done.load()) {
            SimFileSnapshotRefresh(&snapshot, path.c_str());
            const std::string seen = snapshot.data ? std::string(snapshot.data, snapshot.size) : "(unreadable)";
            if (seen != shortText && seen != longText)
                ++wrong;
            ++looks;
        }
        SimFileSnapshotFree(&snapshot);
    });
    int failedWrites = 0;
    std::string firstFailure;
    for (int i = 0; i < 300; ++i) {
        try {
            sim::ReplaceFileContents(path, i % 2 ? shortText : longText);
        } catch (const std::exception &e) {
            if (failedWrites++ == 0)
                firstFailure = e.what();
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, failedWrites) << firstFailure;
    EXPECT_EQ(0, wrong) << "of " << looks << " looks";
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

}  // namespace
