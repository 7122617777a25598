// The session and device list against the device manager double installed in
// the prefix as the system's mswmdm.dll.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mtp_route/mdm_device_list.h"
#include "mtp_route/mdm_session.h"
#include "mtp_route/wmdm_interfaces.h"
#include "sim/rig/live_scenario.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/mtp_route/refused_allocation.h"
#include "tests/support/import_patch.h"

using namespace moska;
using mdmtest::CallLog;
using mdmtest::CanonicalNames;
using mdmtest::Count;
using mdmtest::Device;
using mdmtest::kGoodManager;
using mdmtest::ScopedScenario;

namespace {

// Stops at the first zero unit or after kMdmTextUnits units, so a field filled to its last unit is
// not read past its end. Each unit is cut down to one char, which is enough for the plain ASCII
// texts in these scenarios and would garble others.
std::string narrow(const uint16_t *units)
{
    std::string s;
    for (int i = 0; i < kMdmTextUnits && units[i]; ++i)
        s += char(units[i]);
    return s;
}

// Gives each test COM on its own thread and takes it away afterwards. S_OK is asked for exactly:
// CoInitialize answers S_FALSE when COM is already initialised on the thread, so a test that left
// it so is noticed by the next one.
class ComThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
    void TearDown() override { CoUninitialize(); }
};

using SessionTest = ComThread;

}  // namespace

// The two bad handles are told apart: kNoMdmSession, which a failed open returns, is E_HANDLE, and
// 0 is E_POINTER. No scenario is installed, as none of these calls has a session to work on.
TEST_F(SessionTest, HandleRules)
{
    EXPECT_EQ(E_HANDLE, mdm_close_session(kNoMdmSession));
    EXPECT_EQ(E_POINTER, mdm_close_session(0));
    MdmDeviceInfo info;
    EXPECT_EQ(E_HANDLE, mdm_next_device(kNoMdmSession, &info));
    EXPECT_EQ(E_POINTER, mdm_next_device(0, &info));
    EXPECT_EQ(E_HANDLE, mdm_release_device(kNoMdmSession));
    EXPECT_EQ(E_POINTER, mdm_release_device(0));
}

TEST_F(SessionTest, OpensAfterTheHandshakeAndReleasesEverythingOnClose)
{
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Arden"));
    MdmHandle h = mdm_open_session();
    ASSERT_NE(kNoMdmSession, h);
    // A null result pointer is refused without harm to the session, which still closes with S_OK
    // below.
    EXPECT_EQ(E_POINTER, mdm_next_device(h, nullptr));
    EXPECT_EQ(E_FAIL, mdm_release_device(h));  // no current device between calls
    EXPECT_EQ(S_OK, mdm_close_session(h));
    std::string log = CallLog();
    // One search string covers adjacent log lines, so it fixes the order as well as the calls: the
    // manager interfaces are asked for after the handshake is accepted, with nothing logged in
    // between. The 144 bytes of pass 0 are a 12-byte header, 100 bytes of certificate and a
    // 32-byte nonce.
    EXPECT_NE(std::string::npos, log.find("SACGetProtocols\nSACAuth protocol=2 pass=0 in=144\n"
                                          "SACAuth protocol=2 pass=1 in=36\nSACAuth accepted\n"
                                          "QueryInterface IWMDeviceManager\nQueryInterface IWMDeviceManager2\n"))
        << log;
    // The log is read after the close, so a reference still held would show as a count of 0 here.
    EXPECT_EQ(1, Count(log, "manager destroyed")) << log;
}

// Task memory the code under test gives back, seen through this program's
// import of CoTaskMemFree.
std::vector<void *> g_taskMemoryFreed;
using CoTaskMemFreeFunction = void(WINAPI *)(LPVOID);
// Has to be set from the patch before the code under test runs, because the recorder calls through
// it without a check.
CoTaskMemFreeFunction g_realCoTaskMemFree;
void WINAPI RecordingCoTaskMemFree(LPVOID p)
{
    // Freeing null is allowed and gives nothing back, so it is passed on but not recorded. The
    // recorded addresses are compared as text later and never read through.
    if (p)
        g_taskMemoryFreed.push_back(p);
    g_realCoTaskMemFree(p);
}

// Rebuilds the double's log line for a protocol list at this address. The match is by text, so the
// wording and the %p form must stay the same as in the double's log.
std::string listLine(void *p)
{
    // The label takes 21 characters and a 64-bit pointer at most 18 with a prefix, so the line
    // fits with room to spare.
    char line[64];
    std::snprintf(line, sizeof line, "SACGetProtocols list=%p", p);
    return line;
}

// Each case stops the open at another point or for another reason, and the log shows how far it
// got. The protocol cases show that the first entry decides: with "1, 2" the usable protocol 2 is
// on the list, yet no SACAuth follows.
TEST_F(SessionTest, FailedOpenLeavesNothingReferenced)
{
    struct Case {
        const char *what;
        std::string scenario;
        // Where this ends in "manager destroyed", it also proves that nothing was logged between
        // the failing step and the release, so the open did not carry on after the failure.
        const char *expectInLog;
        // Compared with the number of "pass=1" lines, so 1 also means that the proof was not sent
        // twice.
        int pass1Sent;        // the application's proof went out
        bool managerAsked;    // IWMDeviceManager was asked for (after authentication only)
    } cases[] = {
        {"protocol 1 listed first", "[mdm]\nprotocols = 1, 2\naccept_seed = 7\n[credentials]\nseed = 7\n",
         "SACGetProtocols\nmanager destroyed", 0, false},
        {"unknown protocol listed first", "[mdm]\nprotocols = 3, 2\naccept_seed = 7\n[credentials]\nseed = 7\n",
         "SACGetProtocols\nmanager destroyed", 0, false},
        {"empty protocol list", "[mdm]\nprotocols =\naccept_seed = 7\n[credentials]\nseed = 7\n",
         "SACGetProtocols\nmanager destroyed", 0, false},
        {"empty protocol list in an allocation",
         "[mdm]\nprotocols =\nfail = protocols_allocated\naccept_seed = 7\n[credentials]\nseed = 7\n",
         "SACGetProtocols list=", 0, false},
        {"wrong key material", "[mdm]\naccept_seed = 7\n[credentials]\nseed = 8\n", "unknown application", 0, false},
        {"no credentials", "[mdm]\naccept_seed = 7\n", "CreateInstance\nmanager destroyed", 0, false},
        {"unreadable credentials", "[mdm]\naccept_seed = 7\n[credentials]\nseed = 7\ncorrupt = yes\n",
         "CreateInstance\nmanager destroyed", 0, false},
        {"device manager answers wrongly", "[mdm]\naccept_seed = 7\nanswer = bad_proof\n[credentials]\nseed = 7\n",
         "pass=0 in=144\nmanager destroyed", 0, false},
        {"protocols unavailable", "[mdm]\nfail = getprotocols\n[credentials]\nseed = 7\naccept_seed = 7\n",
         "SACGetProtocols\nmanager destroyed", 0, false},
        {"pass 1 refused", "[mdm]\naccept_seed = 7\nfail = pass1\n[credentials]\nseed = 7\n",
         "pass=1 in=36\nSACAuth pass 1 refused\nmanager destroyed", 1, false},
        {"IWMDeviceManager refused", "[mdm]\naccept_seed = 7\nfail = qi_manager\n[credentials]\nseed = 7\n",
         "QueryInterface IWMDeviceManager refused\nmanager destroyed", 1, true},
        {"IWMDeviceManager2 refused", "[mdm]\naccept_seed = 7\nfail = qi_manager2\n[credentials]\nseed = 7\n",
         "IWMDeviceManager2 refused\nmanager destroyed", 1, true},
        {"creation fails", "[mdm]\nfail = create\n[credentials]\nseed = 7\n", "CreateInstance\nmanager destroyed", 0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Installed anew for each case. The counts below need a log that holds the lines of this
        // case alone.
        ScopedScenario s(c.scenario);
        // The heap may hand out the same address again, so an address kept from an earlier case
        // could pass for the freeing of this case's list.
        g_taskMemoryFreed.clear();
        {
            moskatest::ImportPatch patch(nullptr, "ole32.dll", "CoTaskMemFree",
                                         reinterpret_cast<const void *>(&RecordingCoTaskMemFree));
            ASSERT_TRUE(patch.active());
            // Fetched before the open, since the first CoTaskMemFree inside it already goes
            // through the recorder.
            g_realCoTaskMemFree = patch.original<CoTaskMemFreeFunction>();
            EXPECT_EQ(kNoMdmSession, mdm_open_session());
        }
        std::string log = CallLog();
        EXPECT_NE(std::string::npos, log.find(c.expectInLog)) << log;
        EXPECT_EQ(1, Count(log, "manager destroyed")) << log;
        EXPECT_EQ(c.pass1Sent, Count(log, "pass=1")) << log;
        // The search text is also the start of the IWMDeviceManager2 lines and of the refused
        // ones, so the test is for any match and not for a number. When IWMDeviceManager2 is
        // refused, for instance, two lines match.
        EXPECT_EQ(c.managerAsked, Count(log, "QueryInterface IWMDeviceManager") > 0) << log;
        // The line end in the search text leaves out "IWMDeviceManager2 refused", so this counts
        // granted requests and stays 0 even in the case that gets as far as asking.
        EXPECT_EQ(0, Count(log, "QueryInterface IWMDeviceManager2\n")) << log;
        // A protocol list handed over, even an empty one, is given back.
        if (log.find("SACGetProtocols list=") != std::string::npos) {
            bool freed = false;
            // Other task memory may be freed during the open too, so one matching address is
            // enough. The added line end keeps a short address from matching the beginning of a
            // longer one.
            for (void *p : g_taskMemoryFreed)
                freed = freed || log.find(listLine(p) + "\n") != std::string::npos;
            EXPECT_TRUE(freed) << log;
        }
    }
}

// One allocation refused at each point the open allocates (credentials, the
// channel's copies, the handshake's messages): the open fails like any other,
// throws nothing and leaves no reference behind.
TEST_F(SessionTest, OutOfMemoryWhileOpeningLeavesNothingReferenced)
{
    // One scenario serves the whole sweep, which is why the log is deleted by hand in each round.
    ScopedScenario s(kGoodManager);
    // The sweep has no fixed limit. It ends at the first n that is larger than the number of
    // allocations the open makes, so it follows the code when that number changes.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
        MdmHandle h = kNoMdmSession;
        // An exception is caught and noted here, so that it is reported by the expectation below
        // together with the allocation number instead of ending the sweep.
        bool threw = false, hit = false;
        {
            // Lives just for the open. When the open makes fewer than n allocations the refusal is
            // still armed, and without the end of this block it would strike the test's own
            // strings below.
            mdmtest::RefusedAllocation refuse(n);
            ASSERT_TRUE(refuse.active());
            try {
                h = mdm_open_session();
            } catch (...) {
                threw = true;
            }
            hit = refuse.hit();
        }
        EXPECT_FALSE(threw);
        // An open that succeeds in spite of the refusal is accepted, but has to be closed before
        // the log is read or its manager would look leaked.
        if (h != kNoMdmSession) {
            EXPECT_EQ(S_OK, mdm_close_session(h));
        }
        std::string log = CallLog();
        // Compared with each other and not with 1, because an allocation refused before the
        // manager is created leaves both counts at 0.
        EXPECT_EQ(Count(log, "CreateInstance"), Count(log, "manager destroyed")) << log;
        if (!hit) {
            EXPECT_NE(kNoMdmSession, h) << "with memory enough the session opens";
            // Proves that the sweep did refuse something. If the patch saw no allocation at all,
            // the first round would end the loop and the test would pass without having tried
            // anything.
            EXPECT_GT(n, 1);
            break;
        }
    }
}

// Remote activation is not asked for: the device manager is created in
// process, by an in-process handler or a local server only.
struct CreationSeen {
    // The other fields hold the arguments of the latest call, so they describe the creation
    // reliably when this is 1.
    int calls = 0;
    CLSID clsid{};
    IUnknown *outer = nullptr;
    DWORD context = 0;
    IID iid{};
};
// Global because the replacement is a plain function put into the import table, with no object to
// carry its state.
CreationSeen g_creation;
using CoCreateInstanceFunction = HRESULT(WINAPI *)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID *);
CoCreateInstanceFunction g_realCoCreateInstance;

// Notes the arguments and passes them on unchanged, so the open runs to its normal end and the
// session can be closed like any other.
HRESULT WINAPI RecordingCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
{
    ++g_creation.calls;
    g_creation.clsid = clsid;
    g_creation.outer = outer;
    g_creation.context = context;
    g_creation.iid = iid;
    return g_realCoCreateInstance(clsid, outer, context, iid, out);
}

TEST_F(SessionTest, DeviceManagerIsCreatedWithoutRemoteActivation)
{
    ScopedScenario s(kGoodManager);
    g_creation = CreationSeen();
    MdmHandle h = kNoMdmSession;
    {
        moskatest::ImportPatch patch(nullptr, "ole32.dll", "CoCreateInstance",
                                     reinterpret_cast<const void *>(&RecordingCoCreateInstance));
        ASSERT_TRUE(patch.active());
        g_realCoCreateInstance = patch.original<CoCreateInstanceFunction>();
        h = mdm_open_session();
    }
    ASSERT_NE(kNoMdmSession, h);
    EXPECT_EQ(S_OK, mdm_close_session(h));
    // Checked before the arguments: with a second call the record would show that one and hide the
    // first.
    ASSERT_EQ(1, g_creation.calls);
    EXPECT_TRUE(IsEqualCLSID(CLSID_MediaDevMgr, g_creation.clsid));
    EXPECT_EQ(nullptr, g_creation.outer);
    // Compared as a whole, so an added flag fails as well as a lost one. The three values are 1, 2
    // and 4, together 7; CLSCTX_ALL would bring in CLSCTX_REMOTE_SERVER, 0x10, and fail here.
    EXPECT_EQ(DWORD(CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER), g_creation.context);
    // The authentication interface is what creation asks for; the manager interfaces follow after
    // the handshake.
    EXPECT_TRUE(IsEqualIID(IID_IComponentAuthenticate, g_creation.iid));
}

TEST_F(SessionTest, NoDeviceManagerRegisteredFailsTheOpen)
{
    // The credentials are good and the [mdm] section is left out, so the failure comes from the
    // absent device manager and not from the key material.
    ScopedScenario s("[credentials]\nseed = 7\n");
    EXPECT_EQ(kNoMdmSession, mdm_open_session());
}

TEST_F(SessionTest, WalksDevicesAndStartsOverAfterTheEnd)
{
    // Three devices in order: index 0 with serial A1, index 1 with type 0x0 and no storage bit,
    // index 2 with serial B2. The log names them by these numbers.
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Arden", "A1") +
                     "[mtp_device]\ntype = 0x0\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.0.00\n" +
                     Device("Vantrel Lumo Mira", "B2"));
    MdmHandle h = mdm_open_session();
    ASSERT_NE(kNoMdmSession, h);
    // The second round has to give the same answers as the first, although nothing is reset
    // between them: the call after E_ABORT begins a new enumeration by itself.
    for (int round = 0; round < 2; ++round) {
        MdmDeviceInfo info;
        ASSERT_EQ(0, mdm_next_device(h, &info));
        EXPECT_EQ("A1", narrow(info.serialNumber));
        EXPECT_EQ(3u, info.deviceVersion);
        EXPECT_EQ(1, mdm_next_device(h, &info));  // no storage bit
        // The same info object held device A1 a moment ago, so this shows that a device passed
        // over leaves no text of the one before it.
        EXPECT_EQ("", narrow(info.manufacturer));
        ASSERT_EQ(0, mdm_next_device(h, &info));
        EXPECT_EQ("B2", narrow(info.serialNumber));
        EXPECT_EQ(E_ABORT, mdm_next_device(h, &info));
    }
    EXPECT_EQ(S_OK, mdm_close_session(h));
    std::string log = CallLog();
    // One new enumeration for each round. The one that ended with the second E_ABORT is not
    // followed by another, since no call comes after it.
    EXPECT_EQ(2, Count(log, "Reinitialize\nEnumDevices2"));
    // The type is judged before the device is queried, so a device passed over for it is never
    // sent a command.
    EXPECT_EQ(0, Count(log, "device 1 DeviceIoControl")) << log;
    EXPECT_EQ(2, Count(log, "device 0 DeviceIoControl 0x3150544D in=35 out=32799 op=0x1001 phase=1")) << log;
    // Balanced counts show that the device objects are released in both rounds; one still held
    // would leave fewer "destroyed" lines than queries.
    EXPECT_EQ(Count(log, "device 0 QueryInterface"), Count(log, "device 0 destroyed"));
    EXPECT_EQ(Count(log, "device 2 QueryInterface"), Count(log, "device 2 destroyed"));
}

// No enumerator, whether EnumDevices2 says why or claims success: each call
// is a failure (never 0, which would read as a device) and asks again.
TEST_F(SessionTest, NoEnumeratorIsAFailureEveryTime)
{
    // An error from EnumDevices2 is handed on as it is, while success without an enumerator has no
    // error to hand on and becomes E_FAIL.
    struct Case {
        const char *fail;
        HRESULT result;
    } cases[] = {{"enumdevices2", E_OUTOFMEMORY}, {"enumdevices2_empty", E_FAIL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        ScopedScenario s(std::string("[mdm]\naccept_seed = 7\nfail = ") + c.fail + "\n[credentials]\nseed = 7\n" +
                         Device("Vantrel Lumo Arden"));
        MdmHandle h = mdm_open_session();
        ASSERT_NE(kNoMdmSession, h);
        MdmDeviceInfo info;
        EXPECT_EQ(c.result, mdm_next_device(h, &info));
        EXPECT_EQ(c.result, mdm_next_device(h, &info));
        EXPECT_EQ(S_OK, mdm_close_session(h));
        std::string log = CallLog();
        EXPECT_EQ(2, Count(log, "Reinitialize\nEnumDevices2\n")) << log;
        // With no enumerator there is nothing to ask, so no Next may appear in the log.
        EXPECT_EQ(0, Count(log, "Next")) << log;
    }
}

// An error from Next is the end of this enumeration, not a device passed
// over: the enumerator goes, and the next call starts again from the first.
TEST_F(SessionTest, NextFailingEndsTheEnumeration)
{
    // The failing entry stands between two good devices, so going on past the error would show up
    // as device 2.
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Arden", "A1") +
                     "[mtp_device]\nfail = next\n" + Device("Vantrel Lumo Mira", "B2"));
    MdmHandle h = mdm_open_session();
    ASSERT_NE(kNoMdmSession, h);
    MdmDeviceInfo info;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(0, mdm_next_device(h, &info));
        EXPECT_EQ("A1", narrow(info.serialNumber));
        EXPECT_EQ(E_ABORT, mdm_next_device(h, &info));
        // The failed call also clears the info that held A1 from the call before.
        EXPECT_EQ("", narrow(info.serialNumber));
    }
    EXPECT_EQ(S_OK, mdm_close_session(h));
    std::string log = CallLog();
    EXPECT_EQ(2, Count(log, "Reinitialize\nEnumDevices2\nNext\ndevice 0 ")) << log;
    // Device 0 is let go before Next is asked for the following one, and the enumerator goes as
    // soon as Next has failed, not at the close.
    EXPECT_EQ(2, Count(log, "device 0 destroyed\nNext\nenumerator destroyed\n")) << log;
    EXPECT_EQ(0, Count(log, "device 2")) << log;
}

// Each case installs a single device and checks how its texts are put together. Manufacturer,
// model and firmware come from the device manager first and from the MTP answer otherwise; the
// serial number is taken from the MTP answer.
TEST_F(SessionTest, PropertiesAndMtpAnswersMakeTheIdentity)
{
    struct Case {
        const char *what;
        std::string device;
        // 0 is a device, 1 is one passed over. A missing firmware property gives 1, but a firmware
        // property that holds no string still gives 0, with the MTP version in its place.
        HRESULT result;
        // Checked for passed-over devices too: without the firmware property the MTP texts are
        // still filled in. An empty manufacturer is expected where only mtp_manufacturer = MM is
        // set, while the case whose manufacturer call fails keeps "MTP Maker".
        const char *manufacturer, *model, *serial, *firmware;
    } cases[] = {
        {"device manager values take precedence",
         "[mtp_device]\nmanufacturer = DM Maker\nfirmware = 2.0.01x\nmodel = DM Model\nversion = 9\n"
         "mtp_manufacturer = MTP Maker\nmtp_model = MTP Model\nmtp_version = 1.0.00\nmtp_serial = S9\n",
         0, "DM Maker", "DM Model", "S9", "2.0.01x"},
        {"model property missing: MTP model",
         "[mtp_device]\nmanufacturer = DM Maker\nfirmware = 2.0.01x\n"
         "mtp_manufacturer = MTP Maker\nmtp_model = MTP Model\nmtp_version = 1.0.00\nmtp_serial = S9\n",
         0, "DM Maker", "MTP Model", "S9", "2.0.01x"},
        {"firmware property missing: passed over",
         "[mtp_device]\nmanufacturer = DM Maker\nmodel = DM Model\n"
         "mtp_manufacturer = MTP Maker\nmtp_model = MTP Model\nmtp_version = 1.0.00\nmtp_serial = S9\n",
         1, "MTP Maker", "MTP Model", "S9", "1.0.00"},
        {"properties as LPWSTR",
         "[mtp_device]\nmanufacturer = M\nfirmware = 3.1.22\nmodel = X\nproperty_type = lpwstr\n", 0, "M", "X",
         "", "3.1.22"},
        {"properties that hold no string are not used",
         "[mtp_device]\nmanufacturer = M\nfirmware = 3.1.22\nmodel = X\nproperty_type = i4\n"
         "mtp_model = MTP Model\nmtp_version = 1.0.00\n",
         0, "M", "MTP Model", "", "1.0.00"},
        {"failed MTP query leaves MTP fields empty",
         "[mtp_device]\nmanufacturer = M\nfirmware = 3.1.22\nmtp = none\n", 0, "M", "", "", "3.1.22"},
        {"manufacturer call fails: MTP value stays",
         "[mtp_device]\nmanufacturer = M\nfirmware = 3.1.22\nmtp_manufacturer = MTP Maker\n"
         "fail = getmanufacturer, getversion\n",
         0, "MTP Maker", "", "", "3.1.22"},
        {"truncated dataset",
         "[mtp_device]\nmanufacturer = M\nfirmware = 1.1.11\n"
         "mtp = raw\nmtp_raw = 6400 06000000 6400 00 0000 00000000 00000000 00000000 00000000 00000000 "
         "02 4100 0000 03 42\n",
         0, "M", "", "", "1.1.11"},
        {"announced size larger than the buffer",
         "[mtp_device]\nfirmware = 1.1.11\nmtp_manufacturer = MM\nmtp_model = MX\nmtp_serial = SX\n"
         "mtp_announced = 0xFFFFFFFF\n",
         0, "", "MX", "SX", "1.1.11"},
        {"returned size cuts the dataset",
         "[mtp_device]\nfirmware = 1.1.11\nmtp_manufacturer = MM\nmtp_model = MX\nmtp_serial = SX\n"
         "mtp_returned = 40\n",
         0, "", "", "", "1.1.11"},
        {"not a device the module can ask", "[mtp_device]\nfirmware = 1\nfail = qi3\n", 1, "", "", "", ""},
        {"type unreadable", "[mtp_device]\nfirmware = 1\nfail = gettype\n", 1, "", "", "", ""},
    };
    for (const Case &c : cases) {
        ScopedScenario s(std::string(kGoodManager) + c.device);
        MdmHandle h = mdm_open_session();
        ASSERT_NE(kNoMdmSession, h) << c.what;
        MdmDeviceInfo info;
        EXPECT_EQ(c.result, mdm_next_device(h, &info)) << c.what;
        EXPECT_EQ(c.manufacturer, narrow(info.manufacturer)) << c.what;
        EXPECT_EQ(c.model, narrow(info.modelName)) << c.what;
        EXPECT_EQ(c.serial, narrow(info.serialNumber)) << c.what;
        EXPECT_EQ(c.firmware, narrow(info.firmwareVersion)) << c.what;
        // The one device has been used up whatever its result was, so a device passed over is not
        // offered a second time.
        EXPECT_EQ(E_ABORT, mdm_next_device(h, &info)) << c.what;
        EXPECT_EQ(S_OK, mdm_close_session(h));
    }
}

// A device asked for by its canonical name is identified as the walk
// identifies it, also one plugged after the session began; a name the device
// manager cannot place is a failure, never a device.
TEST_F(SessionTest, ANamedDeviceIsIdentifiedAsTheWalkDoes)
{
    const sim::Scenario scenario = sim::ParseScenario(std::string(kGoodManager) + Device("Vantrel Lumo Arden", "A1") +
                                                      Device("Vantrel Lumo Mira", "B2"));
    sim::ScopedScenario installed(scenario);
    sim::LiveScenario live(scenario);
    std::vector<std::wstring> names;
    {
        CanonicalNames seen;
        MdmHandle h = mdm_open_session(seen);
        ASSERT_NE(kNoMdmSession, h);
        MdmDeviceInfo info;
        while (mdm_next_device(h, &info) != E_ABORT) {
        }
        names = seen.names;
        EXPECT_EQ(S_OK, mdm_close_session(h));
    }
    ASSERT_EQ(2u, names.size());
    live.PlugMtpDevice(1, false);
    DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
    MdmHandle h = mdm_open_session();
    ASSERT_NE(kNoMdmSession, h);
    MdmDeviceInfo info;
    ASSERT_EQ(0, mdm_named_device(h, names[0].c_str(), &info));
    EXPECT_EQ("A1", narrow(info.serialNumber));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), mdm_named_device(h, names[1].c_str(), &info));
    EXPECT_EQ("", narrow(info.serialNumber));
    live.PlugMtpDevice(1, true);
    ASSERT_EQ(0, mdm_named_device(h, names[1].c_str(), &info));
    EXPECT_EQ("B2", narrow(info.serialNumber));
    EXPECT_EQ("Vantrel Lumo Mira", narrow(info.modelName));
    EXPECT_EQ(E_POINTER, mdm_named_device(h, nullptr, &info));
    EXPECT_EQ(E_HANDLE, mdm_named_device(kNoMdmSession, names[0].c_str(), &info));
    EXPECT_EQ(S_OK, mdm_close_session(h));
    const std::string log = CallLog();
    EXPECT_EQ(3, Count(log, "GetDeviceFromCanonicalName\n")) << log;
    EXPECT_EQ(0, Count(log, "EnumDevices2")) << log;
    EXPECT_EQ(2, Count(log, "QueryInterface IWMDMDevice3")) << log;
    EXPECT_EQ(2, Count(log, " destroyed\n") - Count(log, "manager destroyed")) << log;
}

// A device the session listed and that was pulled since: served as listed,
// as the session's walk serves it, unless the device manager is the unkind
// one whose devices answer nothing once pulled.
TEST_F(SessionTest, ANamedDevicePulledSinceTheSessionBeganIsGoneWhereRemovalIsSurprise)
{
    const struct {
        const char *removal;
        HRESULT result;
    } rows[] = {{"", 0}, {"removal = surprise\n", HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.removal);
        const sim::Scenario scenario = sim::ParseScenario(
            std::string("[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 7\n") + row.removal +
            "[credentials]\nseed = 7\n" + Device("Vantrel Lumo Arden", "A1"));
        sim::ScopedScenario installed(scenario);
        sim::LiveScenario live(scenario);
        CanonicalNames seen;
        MdmHandle h = mdm_open_session(seen);
        ASSERT_NE(kNoMdmSession, h);
        MdmDeviceInfo info;
        ASSERT_EQ(0, mdm_next_device(h, &info));
        ASSERT_EQ(1u, seen.names.size());
        live.PlugMtpDevice(0, false);
        EXPECT_EQ(row.result, mdm_named_device(h, seen.names[0].c_str(), &info));
        EXPECT_EQ(S_OK, mdm_close_session(h));
    }
}
