// The pass explained where only a stand-in for a system call can make the
// case: a device walk that fails, two interfaces with one path, a driver
// file whose version cannot be read, memory that runs out. The routes' code
// is linked into this program, so its import table is the one patched.
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enumeration/decision_report.h"
#include "enumeration/enumeration_pass.h"
#include "tests/driver_route/failing_device_walk.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/import_patch.h"
#include "tests/support/program_run.h"
#include "tests/support/wine_windows_version.h"

namespace {

struct Decision {
    uint32_t route, outcome, reason, detail, number;
    std::string devicePath, instanceId;
};

struct Host {
    std::vector<Decision> decisions;
    std::vector<std::string> serials;  // "-" for a null serial number
};

int32_t __stdcall Record(const ProductInfo *info, uint32_t context)
{
    reinterpret_cast<Host *>(context)->serials.push_back(info->pszSerialNumber ? info->pszSerialNumber : "-");
    return 1;
}

void __stdcall Decide(const ProductDecision *d, uint32_t context)
{
    reinterpret_cast<Host *>(context)->decisions.push_back(
        {d->dwRoute, d->dwOutcome, d->dwReason, d->dwDetail, d->dwDeviceNumber, d->pszDevicePath, d->pszInstanceId});
}

Host Explain()
{
    Host host;
    const uint32_t context = reinterpret_cast<uint32_t>(&host);
    moska::DecisionReport report(&Decide, context);
    moska::RunEnumerationPass(&Record, context, report);
    return host;
}

// "route outcome reason" of each decision, in order.
std::vector<std::string> Brief(const Host &host)
{
    std::vector<std::string> out;
    for (const Decision &d : host.decisions)
        out.push_back(std::to_string(d.route) + " " + std::to_string(d.outcome) + " " + std::to_string(d.reason));
    return out;
}

const char kDrivers[] = "[drivers]\nprogram_files_dir = C:\\Program Files\nusb = C:\\Program Files\n";

std::string OnePlayer()
{
    return std::string("[pmsman]\n[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\n"
                       "unique_id = 0102030405060708090a0b0c0d0e0f10\n") +
           kDrivers;
}

TEST(ExplainPass, AFailedDeviceWalkIsTheDriverRoutesOneDecision)
{
    struct Failure {
        const char *dll, *function;
        const void *replacement;
        uint32_t reason;
        uint32_t detail;
    };
    const Failure failures[] = {
        {"SETUPAPI.dll", "SetupDiGetClassDevsA", reinterpret_cast<const void *>(&moska_test::ClassDevsDenied),
         PRODUCT_REASON_DRIVER_INTERFACES_SYSTEM_ERROR, ERROR_ACCESS_DENIED},
        {"CFGMGR32.dll", "CM_Get_Device_ID_Size", reinterpret_cast<const void *>(&moska_test::IdSizeNoDevnode),
         PRODUCT_REASON_DRIVER_INTERFACES_FAILED, 0},
    };
    mdmtest::ScopedScenario scenario(OnePlayer());
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.function);
        Host host;
        {
            moskatest::ImportPatch patch(nullptr, f.dll, f.function, f.replacement);
            ASSERT_TRUE(patch.active());
            host = Explain();
        }
        ASSERT_EQ(2u, host.decisions.size());
        EXPECT_EQ((std::vector<std::string>{"1 4 " + std::to_string(f.reason),
                                            "7 4 " + std::to_string(PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING)}),
                  Brief(host));
        EXPECT_EQ(f.detail, host.decisions[0].detail);
    }
}

// Gives every interface after the first the first one's path, as two
// interfaces of one path would come from the system.
moska_test::DetailFunction g_detail;
std::string g_firstPath;

BOOL WINAPI DetailOfOnePath(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA record,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                            PSP_DEVINFO_DATA device)
{
    BOOL ok = g_detail(set, record, detail, size, required, device);
    if (!ok || detail == nullptr)
        return ok;
    if (g_firstPath.empty())
        g_firstPath = detail->DevicePath;
    else
        lstrcpyA(detail->DevicePath, g_firstPath.c_str());  // the same length: A1 and A2
    return ok;
}

TEST(ExplainPass, AnInterfaceWhosePathAnEarlierOneHasIsShadowed)
{
    mdmtest::ScopedScenario scenario(std::string("[pmsman]\n"
                                                 "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A1\n"
                                                 "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A2\n") +
                                     kDrivers);
    Host host;
    {
        moskatest::ImportPatch patch(nullptr, "SETUPAPI.dll", "SetupDiGetDeviceInterfaceDetailA",
                                     reinterpret_cast<const void *>(&DetailOfOnePath));
        ASSERT_TRUE(patch.active());
        g_detail = patch.original<moska_test::DetailFunction>();
        g_firstPath.clear();
        host = Explain();
    }
    // The manager's second device has its own path, which no interface has
    // now; the second interface carries the first one's path and is never
    // the one the join takes.
    EXPECT_EQ((std::vector<std::string>{"1 1 0", "1 2 15", "1 2 22", "7 4 43"}), Brief(host));
    ASSERT_EQ(4u, host.decisions.size());
    EXPECT_EQ(2u, host.decisions[1].number);
    EXPECT_EQ(0u, host.decisions[2].number);
    EXPECT_EQ("USB\\VID_0F3A&PID_411E\\A2", host.decisions[2].instanceId);
}

BOOL WINAPI NoVersionInfo(LPCSTR, DWORD, DWORD, LPVOID)
{
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
}

BOOL WINAPI NoFixedVersion(LPCVOID, LPCSTR, LPVOID *, PUINT)
{
    return FALSE;
}

// Both routes read a file's version: the driver route its driver's, the
// media-device-manager route mswmdm.dll's. Each says which step failed.
TEST(ExplainPass, VersionInformationThatCannotBeRead)
{
    struct Failure {
        const char *function;
        const void *replacement;
        uint32_t driverReason, mtpReason;
    };
    const Failure failures[] = {
        {"GetFileVersionInfoA", reinterpret_cast<const void *>(&NoVersionInfo),
         PRODUCT_REASON_DRIVER_REPORTED_VERSION_UNREADABLE, PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING},
        {"VerQueryValueA", reinterpret_cast<const void *>(&NoFixedVersion),
         PRODUCT_REASON_DRIVER_REPORTED_NO_FIXED_VERSION, PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION},
    };
    mdmtest::ScopedScenario scenario(OnePlayer() + mdmtest::kGoodManager + mdmtest::Device("Vantrel Lumo Mira"));
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.function);
        Host host;
        {
            moskatest::ImportPatch patch(nullptr, "VERSION.dll", f.function, f.replacement);
            ASSERT_TRUE(patch.active());
            host = Explain();
        }
        EXPECT_EQ((std::vector<std::string>{"1 1 " + std::to_string(f.driverReason),
                                            "7 4 " + std::to_string(f.mtpReason)}),
                  Brief(host));
    }
}

// The program's heap refuses allocations of one size while the pass runs.
using MallocFunction = void *(__cdecl *)(size_t);
MallocFunction g_malloc;
size_t g_refusedSize;

void *__cdecl RefuseOneSize(size_t size)
{
    return size == g_refusedSize ? nullptr : g_malloc(size);
}

Host ExplainRefusing(size_t size)
{
    Host host;
    moskatest::ImportPatch patch(nullptr, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseOneSize));
    EXPECT_TRUE(patch.active());
    if (!patch.active())
        return host;
    g_malloc = patch.original<MallocFunction>();
    g_refusedSize = size;
    host = Explain();
    g_refusedSize = 0;
    return host;
}

TEST(ExplainPass, NoMemoryForWhatARecordCarries)
{
    mdmtest::ScopedScenario scenario(OnePlayer());
    // The serial number's text: 32 digits and the terminator.
    Host serial = ExplainRefusing(33);
    EXPECT_EQ((std::vector<std::string>{"1 1 23", "7 4 43"}), Brief(serial));
    EXPECT_EQ((std::vector<std::string>{"-"}), serial.serials);

    // The driver file's version information, of the size the system gives.
    const char file[] = "C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys";
    const DWORD size = GetFileVersionInfoSizeA(file, nullptr);
    ASSERT_NE(0u, size) << file;
    Host version = ExplainRefusing(size);
    EXPECT_EQ((std::vector<std::string>{"1 1 28", "7 4 43"}), Brief(version));
}

BOOL WINAPI NoVersion(LPOSVERSIONINFOA)
{
    return FALSE;
}

UINT WINAPI NoSystemFolder(LPSTR, UINT)
{
    return 0;
}

// What turns the media-device-manager route away before it looks at
// mswmdm.dll's version: the system's own version and folder.
TEST(ExplainPass, TheSystemThatCannotBeAskedTurnsTheMtpRouteAway)
{
    struct Failure {
        const char *function;
        const void *replacement;
        uint32_t reason;
    };
    const Failure failures[] = {
        {"GetVersionExA", reinterpret_cast<const void *>(&NoVersion), PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN},
        {"GetSystemDirectoryA", reinterpret_cast<const void *>(&NoSystemFolder),
         PRODUCT_REASON_MTP_SYSTEM_FOLDER_UNKNOWN},
    };
    mdmtest::ScopedScenario scenario(std::string(mdmtest::kGoodManager) + mdmtest::Device("Vantrel Lumo Mira"));
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.function);
        Host host;
        {
            moskatest::ImportPatch patch(nullptr, "KERNEL32.dll", f.function, f.replacement);
            ASSERT_TRUE(patch.active());
            host = Explain();
        }
        EXPECT_EQ((std::vector<std::string>{"1 4 1", "7 4 " + std::to_string(f.reason)}), Brief(host));
    }
}

// Out of memory where a route keeps texts: listing the interfaces (their
// paths), and the product table (its hardware IDs, 21 characters each).
TEST(ExplainPass, NoMemoryEndsTheDriverRouteAndSaysWhere)
{
    mdmtest::ScopedScenario scenario(OnePlayer());
    const std::string path = "\\\\?\\usb#vid_0f3a&pid_411e#arden1#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
    Host list = ExplainRefusing(path.size() + 1);
    EXPECT_EQ((std::vector<std::string>{"1 4 4", "7 4 43"}), Brief(list));
    Host table = ExplainRefusing(22);
    EXPECT_EQ((std::vector<std::string>{"1 5 9", "7 4 43"}), Brief(table));
    EXPECT_TRUE(table.serials.empty());
}

// The Windows version Wine reports is chosen per program name, so this case
// runs the pass in explain_probe.exe with that program's AppDefaults set.
std::string RunProbe()
{
    std::string lines;
    for (char c : moskatest::RunProgram("explain_probe.exe", {}).out)
        if (c != '\r')
            lines += c;
    return lines;
}

TEST(ExplainPass, Windows2000TurnsTheMtpRouteAwayBeforeTheDeviceManager)
{
    mdmtest::ScopedScenario scenario(std::string(mdmtest::kGoodManager) + mdmtest::Device("Vantrel Lumo Mira", "M1"));
    struct Case {
        const char *version;
        const char *decision;
    } cases[] = {
        {"win2k", "decision 7 4 41 0x00050000 0\n"},
        {"winxp", "decision 7 1 0 0x00000000 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
        std::string out;
        {
            moskatest::WineWindowsVersion version("explain_probe.exe", c.version);
            ASSERT_TRUE(version.active());
            out = RunProbe();
        }
        EXPECT_NE(std::string::npos, out.find("decision 1 4 1 0x00000000 0\n")) << out;
        EXPECT_NE(std::string::npos, out.find(c.decision)) << out;
        if (std::strcmp(c.version, "win2k") == 0) {
            EXPECT_EQ(0, mdmtest::Count(mdmtest::CallLog(), "CreateInstance"));
        }
    }
}

}  // namespace
