// The route object over the device manager double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "mtp_route/mdm_device_list.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/import_patch.h"

using namespace moska;
using mdmtest::CallLog;
using mdmtest::Count;
using mdmtest::Device;
using mdmtest::kGoodManager;
using mdmtest::ScopedScenario;

// A second Open must keep the session it finds, and a second Close must do nothing more.
TEST(MdmDeviceList, OpenTwiceMakesOneSessionAndCloseForgetsIt)
{
    ScopedScenario s(kGoodManager);
    {
        CMdmDeviceList list;
        ASSERT_TRUE(list.Open());
        MdmHandle first = list.session();
        EXPECT_TRUE(list.Open());
        EXPECT_EQ(first, list.session());
        list.Close();
        EXPECT_FALSE(list.isOpen());
        EXPECT_EQ(kNoMdmSession, list.session());
        list.Close();
        EXPECT_EQ(kNoMdmSession, list.session());
    }
    // The log is read after the list's own scope has ended, so a release repeated by its
    // destructor would be counted too.
    std::string log = CallLog();
    EXPECT_EQ(1, Count(log, "CreateInstance"));
    EXPECT_EQ(1, Count(log, "manager destroyed"));
}

TEST(MdmDeviceList, DeviceManagerVersionDecides)
{
    // In the rows with an [mdm] section both seeds are 7, so the credentials match and only the
    // version can make Open fail. Version 10 is the lowest here that opens.
    struct Case {
        const char *scenario;
        bool opens;
    } cases[] = {
        {"[mdm]\nversion = 9\naccept_seed = 7\n[credentials]\nseed = 7\n", false},
        {"[mdm]\nversion = none\naccept_seed = 7\n[credentials]\nseed = 7\n", false},
        {"[credentials]\nseed = 7\n", false},  // no mswmdm.dll at all
        {"[mdm]\nversion = 10\naccept_seed = 7\n[credentials]\nseed = 7\n", true},
        {"[mdm]\nversion = 11\naccept_seed = 7\n[credentials]\nseed = 7\n", true},
    };
    for (const Case &c : cases) {
        ScopedScenario s(c.scenario);
        CMdmDeviceList list;
        EXPECT_EQ(c.opens, list.Open()) << c.scenario;
        // A device manager that is too old is not even created.
        if (!c.opens) {
            EXPECT_EQ(0, Count(CallLog(), "CreateInstance")) << c.scenario;
        }
        list.Close();
    }
}

// Windows 2000, and a device manager whose product version says 9: what a
// system could report after the list was first opened.
BOOL WINAPI Windows2000(LPOSVERSIONINFOA info)
{
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 0;
    return TRUE;
}

using VerQueryFunction = BOOL(WINAPI *)(LPCVOID, LPCSTR, LPVOID *, PUINT);
// Has to be set before ProductVersion9 can be called, because the replacement forwards to it.
VerQueryFunction g_realVerQuery;
BOOL WINAPI ProductVersion9(LPCVOID block, LPCSTR sub, LPVOID *value, PUINT size)
{
    // The real query runs first, so its failures and its pointer into the caller's block are kept.
    if (!g_realVerQuery(block, sub, value, size))
        return FALSE;
    // The sub-block "\\" is the root, which holds the fixed file information; other queries pass
    // through unchanged. The major version is in the high word, so 0x00090000 reads as 9.0. The
    // write changes the caller's loaded copy, not the file.
    if (std::strcmp(sub, "\\") == 0 && *size >= sizeof(VS_FIXEDFILEINFO))
        static_cast<VS_FIXEDFILEINFO *>(*value)->dwProductVersionMS = 0x00090000;
    return TRUE;
}

TEST(MdmDeviceList, OpenChecksBothVersionsOnEveryCall)
{
    struct Case {
        const char *dll, *function;
        const void *replacement;
    } cases[] = {
        {"KERNEL32.dll", "GetVersionExA", reinterpret_cast<const void *>(&Windows2000)},
        {"VERSION.dll", "VerQueryValueA", reinterpret_cast<const void *>(&ProductVersion9)},
    };
    ScopedScenario s(kGoodManager);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        CMdmDeviceList list;
        ASSERT_TRUE(list.Open());
        const MdmHandle session = list.session();
        {
            // The inner braces limit the patch to the two refused calls. The Open after them needs
            // the real functions back.
            moskatest::ImportPatch patch(nullptr, c.dll, c.function, c.replacement);
            ASSERT_TRUE(patch.active());
            // In the GetVersionExA case this holds a function of another type, which is harmless
            // only because ProductVersion9 is not installed then and nothing calls it.
            g_realVerQuery = patch.original<VerQueryFunction>();
            // This list already has a session, so an Open that returned early for that reason
            // would wrongly succeed here.
            EXPECT_FALSE(list.Open());
            CMdmDeviceList fresh;
            EXPECT_FALSE(fresh.Open());
        }
        // The session opened before stays the list's until it is closed.
        EXPECT_TRUE(list.isOpen());
        EXPECT_EQ(session, list.session());
        EXPECT_TRUE(list.Open());
        list.Close();
    }
    // One creation for each of the two cases: the fresh lists were refused before creating
    // anything, and the last Open reused its session.
    EXPECT_EQ(2, Count(CallLog(), "CreateInstance"));
}

// Of the four devices, X1 is dropped for its maker and U1 for its model. The two that stay differ
// from the usual spelling in case, so maker and model must both be compared without regard to
// case.
TEST(MdmDeviceList, KeepsTheMakersKnownModelsAndAppendsOnEveryRefresh)
{
    ScopedScenario s(std::string(kGoodManager) + Device("vantrel lumo arden", "A1", "1.21.02e") +
                     Device("Vantrel Lumo Arden", "X1", "1.0.00", "Other Maker") +
                     Device("Vantrel Lumo Unknown", "U1") +
                     Device("Vantrel LUMO Tessel R", "R1", "2.5", "VANTREL TECHNOLOGY LTD"));
    CMdmDeviceList list;
    ASSERT_TRUE(list.Open());
    int32_t count = -5;
    // E_ABORT is the result of a complete walk as well, so the count tells what was found.
    EXPECT_EQ(E_ABORT, list.Refresh(&count));
    ASSERT_EQ(2, count);
    EXPECT_TRUE(list.ModelIs(0, "Vantrel Lumo Arden"));
    EXPECT_TRUE(list.ModelIs(1, "vantrel lumo tessel r"));
    EXPECT_FALSE(list.ModelIs(0, "Vantrel Lumo Tessel"));
    // Index 2 does not exist yet; the second Refresh below makes the same question true.
    EXPECT_FALSE(list.ModelIs(2, "Vantrel Lumo Arden"));
    EXPECT_FALSE(list.ModelIs(-1, "Vantrel Lumo Arden"));

    ProductInfo first;
    // The record borrows the serial number from the list's entry instead of holding a copy, so
    // entries must stay where they are while the list grows.
    ASSERT_TRUE(list.FillProductInfo(0, 1, 2, 3, 4, 5, 6, 7, 8, "A", "B", &first));
    const char *serial = first.pszSerialNumber;
    EXPECT_STREQ("A1", serial);

    EXPECT_EQ(E_ABORT, list.Refresh(&count));
    // The count covers what this call appended, while entryCount covers the whole list. Devices
    // seen before are added again: 2 and 2 make 4.
    EXPECT_EQ(2, count);
    EXPECT_EQ(4u, list.entryCount());
    EXPECT_TRUE(list.ModelIs(2, "Vantrel Lumo Arden"));
    // Appending did not move the entry the first record points into.
    EXPECT_EQ(serial, first.pszSerialNumber);
    EXPECT_STREQ("A1", serial);
    list.Close();
}

// A walk that fails ends Refresh with what was kept so far: an error from
// Next after the first device, or an EnumDevices2 that gives no enumerator.
TEST(MdmDeviceList, RefreshEndsWhenTheWalkFails)
{
    // A failing Next gives the same E_ABORT as a complete walk, and only the count of 1 shows that
    // the second device was not reached. Without an enumerator the result is E_FAIL.
    struct Case {
        const char *what;
        std::string scenario;
        HRESULT result;
        int32_t count;
    } cases[] = {
        {"Next fails after the first device",
         std::string(kGoodManager) + Device("Vantrel Lumo Arden", "A1") + "[mtp_device]\nfail = next\n" +
             Device("Vantrel Lumo Mira", "B2"),
         E_ABORT, 1},
        {"no enumerator", "[mdm]\naccept_seed = 7\nfail = enumdevices2_empty\n[credentials]\nseed = 7\n" +
                              Device("Vantrel Lumo Arden", "A1"),
         E_FAIL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedScenario s(c.scenario);
        CMdmDeviceList list;
        ASSERT_TRUE(list.Open());
        // Starting at -1 shows that Refresh writes the count even when it fails, as the second
        // case expects 0.
        int32_t count = -1;
        EXPECT_EQ(c.result, list.Refresh(&count));
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(size_t(c.count), list.entryCount());
        list.Close();
    }
}

TEST(MdmDeviceList, FillProductInfoSetsEveryField)
{
    ScopedScenario s(std::string(kGoodManager) + Device("Vantrel Lumo Corso", "C-77", "1.21.02e"));
    CMdmDeviceList list;
    ASSERT_TRUE(list.Open());
    int32_t count = 0;
    list.Refresh(&count);
    ASSERT_EQ(1, count);
    ProductInfo r;
    // A field that FillProductInfo skipped would keep this pattern and fail its check below, the
    // zero fields included.
    std::memset(&r, 0xAB, sizeof r);
    const char *a = "Text A", *b = "Text B";
    ASSERT_TRUE(list.FillProductInfo(0, 2, 50, 0, 2, 0, 0, 0, 254, a, b, &r));
    // With four-byte pointers the fields checked here add up to 72: 4 for the size, 8 for the
    // code, 12 for three pointers, 32 for two versions and 16 for four more values.
    EXPECT_EQ(72u, r.cbSize);
    const uint8_t code[8] = {2, 50, 0, 2, 0, 0, 0, 254};
    EXPECT_EQ(0, std::memcmp(code, r.productCode, 8));
    // These compare addresses, not text: the record keeps the caller's pointers, so both strings
    // must outlive it. The first text argument becomes the friendly name and the second the
    // product name.
    EXPECT_EQ(b, r.pszProductName);
    EXPECT_EQ(a, r.pszFriendlyName);
    EXPECT_STREQ("C-77", r.pszSerialNumber);
    EXPECT_EQ(0x00010000u, r.dwReserved1);
    EXPECT_EQ(7u, r.dwConnection);
    EXPECT_EQ(16u, r.firmwareVersion.cbSize);
    EXPECT_EQ(1u, r.firmwareVersion.dwMajor);
    EXPECT_EQ(21u, r.firmwareVersion.dwMinor);
    // The build is 2 because the trailing letter of "02e" is dropped.
    EXPECT_EQ(2u, r.firmwareVersion.dwBuild);
    EXPECT_EQ(0u, r.dwReserved2);
    EXPECT_EQ(16u, r.driverVersion.cbSize);
    EXPECT_EQ(0u, r.driverVersion.dwMajor + r.driverVersion.dwMinor + r.driverVersion.dwBuild);
    EXPECT_EQ(0u, r.dwLanguage);
    // An index outside the list fills nothing.
    EXPECT_FALSE(list.FillProductInfo(1, 0, 0, 0, 0, 0, 0, 0, 0, a, b, &r));
    list.Close();
}

TEST(MdmDeviceList, LeavesAnotherApartmentModelAlone)
{
    // Starts as a failure, so a thread that leaves early at its ASSERT still fails the final
    // check.
    HRESULT afterDestruction = E_FAIL;
    std::thread t([&] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        { CMdmDeviceList list; }
        // Still initialised once: the route object did not undo our initialisation.
        afterDestruction = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Both successful initialisations, the S_FALSE one included, need their own
        // CoUninitialize.
        CoUninitialize();
        CoUninitialize();
    });
    t.join();
    // S_FALSE means the thread was still initialised with the same model. S_OK would mean the list
    // had undone an initialisation it did not make.
    EXPECT_EQ(S_FALSE, afterDestruction);
}
