/*
 * Installs scenarios on the running system and looks at the result through Windows' own calls:
 * SetupAPI for the player interfaces, file attributes for the manager and driver files, the
 * registry for keys and values. The tests follow one path, install, observe, remove, and most of
 * them then check that the removal or a refusal left nothing behind. What they change is shared by
 * the whole machine and no fixture cleans up, so each test calls RemoveScenario itself and counts
 * on starting without a scenario installed.
 */
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scenario_file.h"
#include "sim/rig/rig.h"

namespace {

// Must stay the same GUID as the DeviceClasses key spelled out as text in the demo test, or that
// check would look for a key nobody creates.
const GUID kPlayerClass = {0x3c8d1e5a, 0x92f4, 0x4b67, {0xa0, 0xd3, 0x5e, 0x6f, 0x7b, 0x8c, 0x9d, 0x01}};

using moskatest::ScenarioFile;

// With DIGCF_PRESENT only plugged interfaces count; with 0 the registered but absent ones count
// too. A failed query gives -1, so it cannot pass for "none left".
int CountInterfaces(DWORD flags)
{
    HDEVINFO set = SetupDiGetClassDevsA(&kPlayerClass, nullptr, nullptr, flags | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return -1;
    // SetupAPI rejects the structure unless its first member, cbSize, holds the size before the
    // call.
    SP_DEVICE_INTERFACE_DATA data{sizeof data};
    int n = 0;
    // The index is also the count: with one interface, index 0 succeeds, index 1 fails and n stays
    // 1.
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &kPlayerClass, n, &data))
        ++n;
    SetupDiDestroyDeviceInfoList(set);
    return n;
}

bool ManagerInstalled()
{
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof dir);
    return GetFileAttributesA((std::string(dir) + "\\VLPmsMan.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(RigDriverParts, DemoScenarioInstallsAndRemovesWithoutTrace)
{
    sim::InstallScenarioFile(ScenarioFile("demo.txt"));
    EXPECT_EQ(5, CountInterfaces(DIGCF_PRESENT));
    // One more than the present ones: a player that is registered but not plugged in.
    EXPECT_EQ(6, CountInterfaces(0));
    EXPECT_TRUE(ManagerInstalled());

    sim::RemoveScenario();
    EXPECT_EQ(0, CountInterfaces(0));
    EXPECT_FALSE(ManagerInstalled());
    HKEY k;
    // A count of 0 would also result from an empty class key left behind, so the key itself is
    // checked.
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "System\\CurrentControlSet\\Control\\DeviceClasses\\"
                            "{3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}",
                            0, KEY_READ, &k));
}

TEST(RigDriverParts, NoManagerSectionInstallsNoManager)
{
    sim::InstallScenario(sim::ParseScenario("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n"));
    EXPECT_FALSE(ManagerInstalled());
    EXPECT_EQ(1, CountInterfaces(DIGCF_PRESENT));
    sim::RemoveScenario();
}

// A missing key or value gives a text of its own, so comparing before and after also notices a
// value that appeared or vanished.
std::string ProgramFilesDir()
{
    char value[512] = "";
    DWORD size = sizeof value;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return "(no key)";
    LONG r = RegQueryValueExA(k, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? value : "(absent)";
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(RigDriverParts, DriverFilesProgramFilesDirAndLanguageKeysComeAndGo)
{
    // Read before the install, which replaces the value; the removal has to bring this one back.
    const std::string before = ProgramFilesDir();
    const std::string folder = "C:\\MoskaRig\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers";
    sim::InstallScenario(sim::ParseScenario("[drivers]\nprogram_files_dir = C:\\MoskaRig\\Program Files\n"
                                            "ieee1394 = C:\\MoskaRig\\Program Files (x86)\n"
                                            "[language]\nids = 1033, 0000\nsize_1033 = 8\n"));
    EXPECT_EQ("C:\\MoskaRig\\Program Files", ProgramFilesDir());
    // Only ieee1394 is set, so its driver file exists and the USB one does not. The folder comes
    // from that setting, not from program_files_dir.
    EXPECT_TRUE(Exists(folder + "\\vlpd1394.sys"));
    EXPECT_FALSE(Exists(folder + "\\vlpdusb.sys"));
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "Software\\Vantrel Tech\\Software Installed\\Cantor Drivers\\1033", 0,
                                           KEY_READ, &k));
    DWORD size = 0;
    // Without a data buffer the call only reports the length, here the 8 bytes asked for by
    // size_1033.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "LanguageID", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(8u, size);
    RegCloseKey(k);

    sim::RemoveScenario();
    EXPECT_EQ(before, ProgramFilesDir());
    EXPECT_FALSE(Exists("C:\\MoskaRig"));
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantrel Tech\\Software Installed", 0,
                                           KEY_READ, &k));
}

TEST(RigDriverParts, PlayerWithoutInstanceIsRefused)
{
    EXPECT_THROW(sim::InstallScenario(sim::ParseScenario("[player]\npresent = yes\n")), std::runtime_error);
    sim::RemoveScenario();
}

// A scenario refused by one part leaves nothing of the parts installed
// before it: the next program would otherwise run against half of it.
TEST(RigDriverParts, RefusedScenarioLeavesNothingInstalled)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    const std::string certificate = std::string(system) + "\\moska_test_certificate.bin";
    // Refused by the device manager's part and by the player interfaces'
    // part, whichever of the parts installs first.
    EXPECT_THROW(sim::InstallScenario(sim::ParseScenario("[credential_files]\nseed = 7\n"
                                                         "[pmsman]\n"
                                                         "[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n"
                                                         "[player]\npresent = yes\n"
                                                         "[mdm]\nversion = 8\n")),
                 std::runtime_error);
    // These checks stand before RemoveScenario, which could otherwise do the cleaning they are
    // meant to prove.
    EXPECT_FALSE(Exists(certificate));
    // The first player is complete, so 0 also rules out an interface kept from before the second
    // one was refused.
    EXPECT_EQ(0, CountInterfaces(0));
    EXPECT_FALSE(ManagerInstalled());
    sim::RemoveScenario();
}

}  // namespace
