/*
 * Tests CPmsManBridge, which loads the media service manager library VLPmsMan.dll and passes
 * commands to it. Each test installs a simulated scenario, drives the bridge through load, open,
 * queries, close and unload, and checks the returned codes. The library's double logs the commands
 * that reach it, which shows whether the bridge refused a call itself or passed it on. The later
 * tests cover which copy of the library is loaded when several folders hold one, and who owns the
 * reference to it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_route/pms_man_bridge.h"
#include "sim/rig/rig.h"
#include "tests/driver_route/pmsman_log.h"

namespace {

using Log = std::vector<std::string>;
using moska::CPmsManBridge;

// Declared ahead because TwoDevices uses the text before its definition; extern allows a const
// array to be declared without its contents.
extern const char kPlayers[];

// The manager section first, then the two players it serves.
std::string TwoDevices(const std::string &managerSettings = "")
{
    // The settings have to follow the [pmsman] line directly to belong to that section, so each
    // one must end in a newline before [player] begins.
    return "[pmsman]\n" + managerSettings + kPlayers;
}

// Devices are numbered from 1 in this order: SER001 is device 1 and SER002 is device 2.
const char kPlayers[] =
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\nfirmware = 0x01020304\n"
    "unique_id = 0102030405060708090a0b0c0d0e0f10\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\SER002\nfirmware = 0x050c0003\n";

// Closes and unloads before the scenario is removed, so the library is no longer in use by then.
// Both calls return 0 on a bridge that was never loaded, so TearDown suits tests that stop early.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override { moska_test::ClearPmsManLog(); }
    void TearDown() override
    {
        bridge.Close();
        bridge.Unload();
        sim::RemoveScenario();
    }
    // A scenario without a [pmsman] section leaves the system folder without the manager library,
    // which several tests rely on.
    static void Install(const std::string &text) { sim::InstallScenario(sim::ParseScenario(text)); }

    CPmsManBridge bridge;
};

// The manager is installed here, so the refusals come from the bridge's own state. The count keeps
// its -7, so a refused command does not touch the output.
TEST_F(Bridge, NeverLoadedBridgeRefusesEverythingAndCallsNothing)
{
    Install(TwoDevices());
    int32_t count = -7;
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.Open());
    EXPECT_FALSE(bridge.isOpened());
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.GetDeviceCount(&count));
    EXPECT_EQ(0, bridge.Close());
    EXPECT_EQ(0, bridge.Unload());
    EXPECT_EQ(-7, count);
    EXPECT_TRUE(moska_test::PmsManLog().empty());
}

TEST_F(Bridge, MissingLibraryGives134ThenOpenGives134)
{
    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n");
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.Load());
    EXPECT_FALSE(bridge.isLoaded());
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.Open());
}

// The library is found but lacks the function the bridge needs. The null module handle shows that
// the failed Load gave its reference back; the copy could not be deleted while still loaded.
TEST_F(Bridge, LibraryWithoutEntryPointGives151AndIsFreedAgain)
{
    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n");
    std::string target = moska_test::SystemFolder() + "\\VLPmsMan.dll";
    ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\no_entry\\VLPmsMan.dll").c_str(), target.c_str(), FALSE));
    EXPECT_EQ(moska::PMS_E_NO_ENTRY, bridge.Load());
    EXPECT_FALSE(bridge.isLoaded());
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.Open());
    DeleteFileA(target.c_str());
}

TEST_F(Bridge, CommandBeforeOpenAndAfterCloseGives5376WithoutCallingTheManager)
{
    Install(TwoDevices());
    ASSERT_EQ(0, bridge.Load());
    int32_t count = 0;
    unsigned char info[60];
    EXPECT_EQ(moska::PMS_E_NOT_OPEN, bridge.GetDeviceCount(&count));
    EXPECT_TRUE(moska_test::PmsManLog().empty());

    EXPECT_EQ(0, bridge.Open());
    EXPECT_TRUE(bridge.isOpened());
    EXPECT_EQ(0, bridge.Close());
    EXPECT_FALSE(bridge.isOpened());
    EXPECT_EQ(moska::PMS_E_NOT_OPEN, bridge.GetDeviceInfo(1, info));
    // Each entry is a command and a device number: 1 is open and 2 is close. The refused
    // GetDeviceCount and GetDeviceInfo left no entry.
    EXPECT_EQ((Log{"1 0", "2 0"}), moska_test::PmsManLog());
}

TEST_F(Bridge, OpenSetsTheFlagWhateverTheManagerAnswersAndCloseHidesItsAnswer)
{
    // fail_1 and fail_2 set the answers to commands 1 and 2. Open passes 0x31 on and yet counts as
    // opened, so Close still has to be called; Close returns 0 in place of 0x32.
    Install(TwoDevices("fail_1 = 0x31\nfail_2 = 0x32\n"));
    ASSERT_EQ(0, bridge.Load());
    EXPECT_EQ(0x31, bridge.Open());
    EXPECT_TRUE(bridge.isOpened());
    EXPECT_EQ(0, bridge.Close());
    EXPECT_FALSE(bridge.isOpened());
}

// The bridge reuses one command block. After GetDeviceInfo(2), the commands that take no device
// number, 246 from BeginQueries and 2 from Close, still go out with number 2.
TEST_F(Bridge, DeviceNumberStaysInTheBlockBetweenCommands)
{
    Install(TwoDevices());
    ASSERT_EQ(0, bridge.Load());
    ASSERT_EQ(0, bridge.Open());
    unsigned char info[60];
    EXPECT_EQ(0, bridge.GetDeviceInfo(2, info));
    EXPECT_EQ(2, bridge.block().deviceNumber);
    EXPECT_EQ(0, bridge.BeginQueries());
    EXPECT_EQ(2, bridge.block().deviceNumber);
    EXPECT_EQ(0, bridge.block().reserved);
    bridge.Close();
    EXPECT_EQ((Log{"1 0", "6 2", "246 2", "2 2"}), moska_test::PmsManLog());
}

TEST_F(Bridge, QueriesReturnWhatTheManagerServes)
{
    Install(TwoDevices());
    ASSERT_EQ(0, bridge.Load());
    ASSERT_EQ(0, bridge.Open());
    int32_t count = 0;
    EXPECT_EQ(0, bridge.GetDeviceCount(&count));
    EXPECT_EQ(2, count);

    unsigned char info[60];
    // The fill makes bytes that were not written stand out. Firmware 0x01020304 is stored low byte
    // first, so byte 16 is 0x04 and byte 19 is 0x01.
    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(0, bridge.GetDeviceInfo(1, info));
    EXPECT_EQ(0x04, info[16]);
    EXPECT_EQ(0x01, info[19]);

    unsigned char id[16] = {};
    ASSERT_EQ(0, bridge.GetUniqueId(1, id));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i + 1, id[i]);
}

// The first call, with a null buffer, only gives the length; the second takes that length in and
// fills the buffer.
TEST_F(Bridge, DevicePathTakesTwoCallsWithTheSameLengthVariable)
{
    Install(TwoDevices());
    ASSERT_EQ(0, bridge.Load());
    ASSERT_EQ(0, bridge.Open());
    const std::string expected =
        "\\\\?\\usb#vid_0f3a&pid_4136#ser002#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
    uint32_t length = 0;
    ASSERT_EQ(0, bridge.GetDevicePath(2, &length, nullptr));
    ASSERT_EQ(expected.size(), length);
    // The length, 71 here, leaves out the terminator. The extra byte holds it, and the test writes
    // it itself because the buffer is filled with X.
    std::vector<char> buffer(length + 1, 'X');
    ASSERT_EQ(0, bridge.GetDevicePath(2, &length, buffer.data()));
    ASSERT_EQ(expected.size(), length);
    buffer[length] = '\0';
    EXPECT_EQ(expected, buffer.data());
    bridge.Close();
    EXPECT_EQ((Log{"1 0", "238 2", "238 2", "2 2"}), moska_test::PmsManLog());
}

TEST_F(Bridge, ManagerResultsComeBackUnchanged)
{
    // Command 3 is the device count, so its answer is replaced by 0x1234.
    Install(TwoDevices("fail_3 = 0x1234\n"));
    ASSERT_EQ(0, bridge.Load());
    ASSERT_EQ(0, bridge.Open());
    int32_t count = 0;
    EXPECT_EQ(0x1234, bridge.GetDeviceCount(&count));
    unsigned char id[16];
    EXPECT_EQ(0x57, bridge.GetUniqueId(9, id));  // the double's "no such device"
}

TEST_F(Bridge, UnloadTwiceIsHarmless)
{
    Install(TwoDevices());
    ASSERT_EQ(0, bridge.Load());
    EXPECT_EQ(0, bridge.Unload());
    EXPECT_FALSE(bridge.isLoaded());
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));
    EXPECT_EQ(0, bridge.Unload());
}

TEST_F(Bridge, LoadAndOpenOpensInOneStep)
{
    Install(TwoDevices());
    EXPECT_EQ(0, bridge.LoadAndOpen());
    EXPECT_TRUE(bridge.isOpened());
    bridge.Close();
    EXPECT_EQ((Log{"1 0", "2 0"}), moska_test::PmsManLog());
}

// A folder named for this process, removed with what was put into it.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        path = std::string(temp) + "moska-bridge-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    // The manager double keeps its log beside itself, so more than the copied library may lie
    // here. RemoveDirectoryA needs an empty folder, and the library must be unloaded first, since
    // Windows does not delete one in use.
    ~ScratchFolder()
    {
        for (const char *name : {"VLPmsMan.dll", "VLPmsMan.ini", "VLPmsMan.log"})
            DeleteFileA((path + "\\" + name).c_str());
        RemoveDirectoryA(path.c_str());
    }
};

// Switches the process to another current directory and puts the old one back at the end of the
// scope.
struct CurrentDirectory {
    char saved[MAX_PATH];
    explicit CurrentDirectory(const std::string &dir)
    {
        GetCurrentDirectoryA(sizeof saved, saved);
        SetCurrentDirectoryA(dir.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(saved); }
};

TEST_F(Bridge, CopyPlantedInTheCurrentDirectoryIsNeverLoaded)
{
    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n");
    ScratchFolder planted;
    ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\VLPmsMan.dll").c_str(),
                          (planted.path + "\\VLPmsMan.dll").c_str(), FALSE));
    // Declared after planted, so it is destroyed first: the process has left the folder before the
    // folder is removed.
    CurrentDirectory cwd(planted.path);

    // A bare-name load would pick the plant up...
    HMODULE plain = LoadLibraryA("VLPmsMan.dll");
    // Proves that the planted copy can be loaded, so the refusal below is down to the bridge. It
    // must be freed again, because the bridge takes over a copy that is already loaded in the
    // process.
    ASSERT_NE(nullptr, plain);
    FreeLibrary(plain);
    // ...the bridge does not.
    EXPECT_EQ(moska::PMS_E_NOT_LOADED, bridge.Load());
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll"));
}

// The host has loaded the manager itself, from a folder the bridge's own
// search never looks in: a bare-name load would hand back that copy, and so
// does the bridge, also when another copy sits in the system folder. Its
// reference is its own: after Unload the host's copy is still loaded, and
// once the host frees it nothing is left.
struct HostCopyCase {
    const char *what;
    bool systemCopy;      // the manager is installed in the system folder as well
    const char *library;  // the host's copy, below the sim folder
    // The expected result of Load; commands are sent only in the rows where it is 0.
    int32_t load;
};

const HostCopyCase kHostCopies[] = {
    {"only the host's copy", false, "VLPmsMan.dll", 0},
    {"the host's copy and one in the system folder", true, "VLPmsMan.dll", 0},
    {"the host's copy has no entry point", false, "no_entry\\VLPmsMan.dll", moska::PMS_E_NO_ENTRY},
};

// All rows use the same bridge, so this also shows that it can be loaded again after Unload.
TEST_F(Bridge, CopyTheHostHasLoadedIsUsedAndStaysTheHosts)
{
    for (const HostCopyCase &c : kHostCopies) {
        SCOPED_TRACE(c.what);
        if (c.systemCopy)
            Install(TwoDevices());
        else
            Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n");
        moska_test::ClearPmsManLog();
        ScratchFolder folder;
        std::string copy = folder.path + "\\VLPmsMan.dll";
        ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\" + c.library).c_str(), copy.c_str(), FALSE));
        HMODULE host = LoadLibraryA(copy.c_str());
        ASSERT_NE(nullptr, host);

        EXPECT_EQ(c.load, bridge.Load());
        EXPECT_EQ(c.load == 0, bridge.isLoaded());
        if (c.load == 0) {
            EXPECT_EQ(0, bridge.Open());
            int32_t count = -1;
            EXPECT_EQ(0, bridge.GetDeviceCount(&count));
            // The copy in the system folder would report two devices, so 0 tells the two apart.
            EXPECT_EQ(0, count) << "not the host's copy: it serves no device";
            bridge.Close();
            EXPECT_EQ((Log{"1 0", "3 0", "2 0"}), moska_test::PmsManLog(folder.path));
            EXPECT_TRUE(moska_test::PmsManLog().empty()) << "a second copy was loaded from the system folder";
        }
        // Called in the row where Load failed as well: there it must return 0 and leave the host's
        // reference alone.
        EXPECT_EQ(0, bridge.Unload());
        EXPECT_EQ(host, GetModuleHandleA("VLPmsMan.dll")) << "the bridge freed the host's reference";
        FreeLibrary(host);
        EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll")) << "the bridge kept a reference";
        // TearDown runs once, after the last row, so each row takes its own scenario away.
        sim::RemoveScenario();
    }
}

TEST_F(Bridge, CopyInTheHostsFolderIsLoaded)
{
    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n");
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    // Takes the characters up to the last backslash, which leaves the program's folder without a
    // trailing one.
    std::string folder(exe, std::strrchr(exe, '\\'));
    std::string copy = folder + "\\VLPmsMan.dll";
    ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\VLPmsMan.dll").c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(0, bridge.Load());
    char loaded[MAX_PATH] = "";
    GetModuleFileNameA(GetModuleHandleA("VLPmsMan.dll"), loaded, sizeof loaded);
    EXPECT_EQ(0, lstrcmpiA(copy.c_str(), loaded)) << loaded;
    EXPECT_EQ(0, bridge.Open());  // no device list beside it: serves nothing
    int32_t count = -1;
    EXPECT_EQ(0, bridge.GetDeviceCount(&count));
    EXPECT_EQ(0, count);
    bridge.Close();
    // Unloading comes before the deletions, because the library file cannot be deleted while
    // loaded. Neither file belongs to the scenario, so the test removes them itself; a copy left
    // behind would be found by later loads.
    bridge.Unload();
    DeleteFileA(copy.c_str());
    DeleteFileA((folder + "\\VLPmsMan.log").c_str());
}

}  // namespace
