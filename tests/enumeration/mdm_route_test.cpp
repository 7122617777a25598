// The media-device-manager route of the pass, over the device manager double.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "enumeration/decision_report.h"
#include "enumeration/enumeration_pass.h"
#include "enumeration/mdm_device_names.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/mtp_route/refused_allocation.h"
#include "tests/support/model_tables.h"
#include "tests/support/program_run.h"
#include "tests/support/wine_windows_version.h"

using mdmtest::CallLog;
using mdmtest::Count;
using mdmtest::Device;
using mdmtest::kGoodManager;
using mdmtest::ScopedScenario;

namespace {

struct Seen {
    std::string name, friendlyName, serial;
    ProductInfo record;
};

struct Host {
    std::vector<Seen> seen;
    int stopAfter = -1;  // answer 0 to this many-th record (1-based)
};

int32_t __stdcall collect(const ProductInfo *info, uint32_t context)
{
    Host *host = reinterpret_cast<Host *>(context);
    host->seen.push_back({info->pszProductName, info->pszFriendlyName, info->pszSerialNumber, *info});
    return int(host->seen.size()) == host->stopAfter ? 0 : 1;
}

const auto &kRows = moskatest::kMtpModels;

// The table's match names, two of them in another case: the match ignores it.
std::string AsTheDeviceReportsIt(size_t row)
{
    std::string name = kRows[row].matchName;
    for (char &c : name)
        c = row == 0 ? char(std::tolower(static_cast<unsigned char>(c)))
                     : row == 2 ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    return name;
}

std::string allRowsScenario()
{
    std::string s = kGoodManager;
    s += Device("Vantrel Lumo Nobody", "N0");                              // not in the table
    s += Device("Vantrel Lumo Arden", "O0", "1.0.00", "Someone Else Ltd");  // not the maker
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
        s += Device(AsTheDeviceReportsIt(i), "SN" + std::to_string(i), "1.21.02e");
    return s;
}

}  // namespace

TEST(MdmRoute, ReportsEveryTableModelWithItsNameAndCodes)
{
    ScopedScenario s(allRowsScenario());
    Host host;
    EXPECT_TRUE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host)));
    ASSERT_EQ(10u, host.seen.size());
    for (size_t i = 0; i < 10; ++i) {
        const Seen &seen = host.seen[i];
        const ProductInfo &r = seen.record;
        EXPECT_EQ(kRows[i].reportedName, seen.name);
        EXPECT_EQ(kRows[i].reportedName, seen.friendlyName);
        EXPECT_EQ("SN" + std::to_string(i), seen.serial);
        EXPECT_EQ(0, std::memcmp(kRows[i].code, r.productCode, 8)) << kRows[i].reportedName;
        EXPECT_EQ(72u, r.cbSize);
        EXPECT_EQ(7u, r.dwConnection);
        EXPECT_EQ(0x00010000u, r.dwReserved1);
        EXPECT_EQ(1u, r.firmwareVersion.dwMajor);
        EXPECT_EQ(21u, r.firmwareVersion.dwMinor);
        EXPECT_EQ(2u, r.firmwareVersion.dwBuild);
        EXPECT_EQ(16u, r.driverVersion.cbSize);
        EXPECT_EQ(0u, r.driverVersion.dwMajor + r.driverVersion.dwMinor + r.driverVersion.dwBuild);
        EXPECT_EQ(0u, r.dwReserved2);
        EXPECT_EQ(0u, r.dwLanguage);
    }
    EXPECT_EQ(1, Count(CallLog(), "manager destroyed"));
}

TEST(MdmRoute, ZeroFromTheHostEndsTheRouteAndClosesTheSession)
{
    ScopedScenario s(allRowsScenario());
    Host host;
    host.stopAfter = 1;
    EXPECT_FALSE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host)));
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ("Vantrel Lumo Arden", host.seen[0].name);
    EXPECT_EQ(1, Count(CallLog(), "manager destroyed"));

    Host later;
    later.stopAfter = 3;
    EXPECT_FALSE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&later)));
    EXPECT_EQ(3u, later.seen.size());
}

// True when this thread's COM initialisation was given back: a route that
// left its CoInitialize standing would make this one answer S_FALSE.
bool ComGivenBack()
{
    HRESULT hr = CoInitialize(nullptr);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr == S_OK;
}

int32_t __stdcall throwing(const ProductInfo *, uint32_t context)
{
    ++*reinterpret_cast<int *>(context);
    throw std::runtime_error("the host's callback failed");
}

TEST(MdmRoute, HostCallbackThatThrowsStillClosesTheSession)
{
    ScopedScenario s(allRowsScenario());
    int calls = 0;
    bool goOn = true;
    EXPECT_NO_THROW(goOn = moska::RunMdmRoute(throwing, reinterpret_cast<uint32_t>(&calls)));
    EXPECT_FALSE(goOn) << "the route did not finish";
    EXPECT_EQ(1, calls) << "no further record after the exception";
    std::string log = CallLog();
    EXPECT_EQ(1, Count(log, "CreateInstance")) << log;
    EXPECT_EQ(1, Count(log, "manager destroyed")) << log;
    EXPECT_TRUE(ComGivenBack());
}

// One allocation refused at every point the route allocates: while the
// session opens, while Refresh keeps a device and in the host's callback.
// However the route ends, the session is closed before COM is given back,
// and nothing is thrown at the pass.
TEST(MdmRoute, OutOfMemoryAnywhereInTheRouteClosesTheSession)
{
    ScopedScenario s(allRowsScenario());
    int failedWithSessionOpen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
        Host host;
        host.seen.reserve(16);
        bool threw = false, hit = false;
        {
            mdmtest::RefusedAllocation refuse(n);
            ASSERT_TRUE(refuse.active());
            try {
                moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host));
            } catch (...) {
                threw = true;
            }
            hit = refuse.hit();
        }
        std::string log = CallLog();
        if (!hit) {
            // Past the last allocation: the whole route ran.
            EXPECT_EQ(10u, host.seen.size());
            break;
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(Count(log, "CreateInstance"), Count(log, "manager destroyed")) << log;
        EXPECT_TRUE(ComGivenBack());
        // What was reported before the failure was reported in order.
        for (size_t i = 0; i < host.seen.size(); ++i)
            EXPECT_EQ(kRows[i].reportedName, host.seen[i].name);
        if (Count(log, "SACAuth accepted") == 1)
            ++failedWithSessionOpen;
    }
    EXPECT_GT(failedWithSessionOpen, 0) << "no allocation was refused while the session was open";
}

// "route outcome reason" of the decisions a route hands out.
void __stdcall KeepDecision(const ProductDecision *d, uint32_t context)
{
    reinterpret_cast<std::vector<std::string> *>(context)->push_back(
        std::to_string(d->dwRoute) + " " + std::to_string(d->dwOutcome) + " " + std::to_string(d->dwReason));
}

// A route that an exception ends says so as its last decision: out of memory
// as such, anything else from the host's side as an error.
TEST(MdmRoute, ARouteEndedByAnExceptionSaysWhyLast)
{
    ScopedScenario s(allRowsScenario());
    const std::string noMemory = "7 5 " + std::to_string(PRODUCT_REASON_MTP_ROUTE_NO_MEMORY);
    {
        std::vector<std::string> decisions;
        moska::DecisionReport report(&KeepDecision, reinterpret_cast<uint32_t>(&decisions));
        int calls = 0;
        EXPECT_FALSE(moska::RunMdmRoute(throwing, reinterpret_cast<uint32_t>(&calls), report));
        ASSERT_FALSE(decisions.empty());
        EXPECT_EQ("7 5 " + std::to_string(PRODUCT_REASON_MTP_ROUTE_ERROR), decisions.back());
    }
    int endedForWantOfMemory = 0;
    std::vector<std::string> seen;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        std::vector<std::string> decisions;
        decisions.reserve(64);
        moska::DecisionReport report(&KeepDecision, reinterpret_cast<uint32_t>(&decisions));
        Host host;
        host.seen.reserve(16);
        bool hit = false;
        {
            mdmtest::RefusedAllocation refuse(n);
            ASSERT_TRUE(refuse.active());
            moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host), report);
            hit = refuse.hit();
        }
        if (!hit)
            break;
        if (!decisions.empty() && decisions.back() == noMemory)
            ++endedForWantOfMemory;
        seen.insert(seen.end(), decisions.begin(), decisions.end());
        for (size_t i = 0; i + 1 < decisions.size(); ++i)
            EXPECT_NE(noMemory, decisions[i]) << "the route went on after it was cut short";
    }
    EXPECT_GT(endedForWantOfMemory, 0) << "no refused allocation ended the route";
    // The two places that meet a refused allocation with a result of their
    // own: the session that cannot be made, and the device-info request whose
    // buffers cannot be had (the device is still reported, without a serial).
    const auto count = [&](const std::string &d) { return std::count(seen.begin(), seen.end(), d); };
    EXPECT_GT(count("7 4 " + std::to_string(PRODUCT_REASON_MTP_SESSION_NO_MEMORY)), 0);
    EXPECT_GT(count("7 1 " + std::to_string(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_NO_MEMORY)), 0);
}

TEST(MdmRoute, NoRecordWhenTheSessionCannotBeOpened)
{
    const char *scenarios[] = {
        "[mdm]\nversion = 9\naccept_seed = 7\n[credentials]\nseed = 7\n",
        "[mdm]\nprotocols = 1, 2\naccept_seed = 7\n[credentials]\nseed = 7\n",
        "[mdm]\naccept_seed = 7\n[credentials]\nseed = 9\n",
        "[mdm]\naccept_seed = 7\n",
        // The device manager turns the application's proof away.
        "[mdm]\naccept_seed = 7\nfail = pass1\n[credentials]\nseed = 7\n",
    };
    for (const char *base : scenarios) {
        ScopedScenario s(std::string(base) + Device("Vantrel Lumo Arden"));
        Host host;
        EXPECT_TRUE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host))) << base;
        EXPECT_TRUE(host.seen.empty()) << base;
        // Without an accepted handshake the device manager is not asked for.
        EXPECT_EQ(0, Count(CallLog(), "QueryInterface IWMDeviceManager")) << base << CallLog();
    }
}

TEST(MdmRoute, NoRecordWhenTheDevicesCannotBeListed)
{
    ScopedScenario s("[mdm]\naccept_seed = 7\nfail = enumdevices2_empty\n[credentials]\nseed = 7\n" +
                     Device("Vantrel Lumo Arden"));
    Host host;
    EXPECT_TRUE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host)));
    EXPECT_TRUE(host.seen.empty());
    EXPECT_EQ(1, Count(CallLog(), "manager destroyed"));
}

TEST(MdmRoute, PassReportsMtpPlayers)
{
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Mira", "M1"));
    Host host;
    moska::RunEnumerationPass(collect, reinterpret_cast<uint32_t>(&host));
    int mtp = 0;
    for (const Seen &seen : host.seen)
        if (seen.record.dwConnection == 7) {
            ++mtp;
            EXPECT_EQ("Vantrel Lumo Mira", seen.name);
        }
    EXPECT_EQ(1, mtp);
}

// The reported Windows version is chosen per program name, so these cases run
// the route in mdm_probe.exe with that program's AppDefaults set.
TEST(WindowsVersion, RouteNeedsWindowsXPOrLater)
{
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Tessel", "T1"));
    struct Case {
        const char *version;
        bool reports;
    } cases[] = {{"win2k", false}, {"winxp", true}, {"win2003", true}, {"vista", true}};
    moskatest::WineWindowsVersion version("mdm_probe.exe", "winxp");
    for (const Case &c : cases) {
        ASSERT_TRUE(version.Set(c.version));
        DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
        std::string out = moskatest::RunProgram("mdm_probe.exe", {}).out;
        EXPECT_EQ(c.reports ? 1 : 0, Count(out, "record Vantrel Lumo Tessel|T1|7")) << c.version << "\n" << out;
        EXPECT_EQ(1, Count(out, "done 1")) << c.version << "\n" << out;
        // Windows 2000 is turned away before the device manager is created.
        if (!c.reports) {
            EXPECT_EQ(0, Count(CallLog(), "CreateInstance")) << c.version;
        }
    }
}

namespace {

// Canonical names a test hands the route, and how often it was asked.
class GivenNames final : public moska::MdmDeviceNames {
public:
    explicit GivenNames(std::vector<std::wstring> names) : names_(std::move(names)) {}
    bool Next(std::wstring &name) override
    {
        ++asked;
        if (next_ == names_.size())
            return false;
        name = names_[next_++];
        return true;
    }
    void Unplaced() noexcept override { ++unplaced; }
    int asked = 0, unplaced = 0;

private:
    std::vector<std::wstring> names_;
    size_t next_ = 0;
};

}  // namespace

// By name the route reports only the devices named, in the order asked, by
// the rules of the walk (another maker's device is passed over); a host that
// stops it is asked no further name, and a name the device manager cannot
// place ends the route there.
TEST(MdmRoute, ByNameReportsOnlyTheDevicesNamed)
{
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Arden", "A1") +
                     Device("Vantrel Lumo Arden", "O0", "1.0.00", "Someone Else Ltd") +
                     Device("Vantrel Lumo Mira", "M2") + Device("Vantrel Lumo Corso", "C3"));
    mdmtest::CanonicalNames walk;
    Host all;
    ASSERT_TRUE(moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&all), walk));
    ASSERT_EQ(4u, walk.names.size());
    const std::vector<std::wstring> &n = walk.names;
    const struct {
        const char *what;
        std::vector<std::wstring> names;
        int stopAfter;
        bool goOn;
        const char *serials;
        int asked, unplaced;
    } rows[] = {
        {"named, in the order asked", {n[3], n[1], n[0]}, -1, true, "C3 A1", 4, 0},
        {"the host stops", {n[2], n[3], n[0]}, 1, false, "M2", 1, 0},
        {"a name not placed", {n[0], L"\\\\?\\simmtp#nothing", n[2]}, -1, true, "A1", 2, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        GivenNames names(row.names);
        Host host;
        host.stopAfter = row.stopAfter;
        EXPECT_EQ(row.goOn, moska::RunMdmRoute(collect, reinterpret_cast<uint32_t>(&host), moska::SilentObserver(),
                                               &names));
        std::string serials;
        for (const Seen &seen : host.seen)
            serials += (serials.empty() ? "" : " ") + seen.serial;
        EXPECT_EQ(row.serials, serials);
        EXPECT_EQ(row.asked, names.asked);
        EXPECT_EQ(row.unplaced, names.unplaced);
    }
}
