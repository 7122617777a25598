/*
 * Checks how a CMOSKA turns a device number, an open bridge and a hardware ID into a product
 * record, against a simulated manager with four devices. The scenario is installed once for the
 * suite, while each test gets its own recogniser and a bridge that is loaded, opened, closed and
 * unloaded around it. The last two tests need no device: they feed raw bytes to the reply decoders
 * and pairs of texts to the ordering of hardware IDs.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_route/cmoska.h"
#include "driver_route/device_replies.h"
#include "driver_route/hardware_id_order.h"
#include "sim/rig/rig.h"
#include "tests/support/guard_page_buffer.h"
#include "tests/support/model_tables.h"

namespace {

using moska::CMOSKA;
using moska::CPmsManBridge;

std::vector<uint8_t> Code(const ProductInfo &info)
{
    // The code is taken by length, 8 bytes, and copied, so it can be compared by content and still
    // be read after a later lookup.
    return std::vector<uint8_t>(info.productCode, info.productCode + 8);
}

// The manager serves: 1 an Arden with known firmware and ID, 2 another
// Arden, 3 a device whose unique-ID command fails, 4 one whose information
// command fails.
const char kScenario[] =
    "[pmsman]\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A1\nfirmware = 0x01020304\n"
    "unique_id = 0102030405060708090A0B0C0D0E0F10\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\A2\nfirmware = 0x020a0010\n"
    "unique_id = ffffffff00000000aaaaaaaa55555555\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\C1\npmsman_fail_225 = 0x42\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\C2\npmsman_fail_6 = 0x43\n";

class Recogniser : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::InstallScenario(sim::ParseScenario(kScenario)); }
    static void TearDownTestSuite() { sim::RemoveScenario(); }
    void SetUp() override
    {
        // Load must come before Open, and TearDown undoes them in reverse. A fatal failure here
        // skips the test body, but TearDown still runs.
        ASSERT_EQ(0, bridge.Load());
        ASSERT_EQ(0, bridge.Open());
    }
    void TearDown() override
    {
        bridge.Close();
        bridge.Unload();
    }
    CPmsManBridge bridge;
    CMOSKA recogniser;
};

TEST_F(Recogniser, EveryTableRowGivesItsNameAndCode)
{
    for (const moskatest::DriverModelRow &row : moskatest::kDriverModels) {
        // Device 1 answers for each row, whatever model the row names: the hardware ID alone picks
        // name and code, and the device number only says whose firmware and unique ID are read.
        const ProductInfo *info = recogniser.getProductInfo(1, bridge, row.hardwareId);
        ASSERT_NE(nullptr, info) << row.hardwareId;
        EXPECT_STREQ(row.name, info->pszProductName);
        // This compares addresses, not text: both members must point to the same string.
        EXPECT_EQ(info->pszProductName, info->pszFriendlyName);
        EXPECT_EQ(std::vector<uint8_t>(row.code, row.code + 8), Code(*info)) << row.hardwareId;
        EXPECT_EQ(72u, info->cbSize);
        EXPECT_EQ(0x00010000u, info->dwReserved1);
        EXPECT_EQ(1u, info->dwConnection);
        EXPECT_EQ(0u, info->dwReserved2);
        EXPECT_EQ(16u, info->firmwareVersion.cbSize);
        EXPECT_EQ(16u, info->driverVersion.cbSize);
    }
}

TEST_F(Recogniser, FirmwareWordAndUniqueIdOfTheDevice)
{
    const ProductInfo *info = recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_411E");
    ASSERT_NE(nullptr, info);
    // The scenario's firmware 0x01020304 splits into the top byte 1, the next byte 2 and the low
    // 16 bits 0x0304, which is 3 * 256 + 4 = 772.
    EXPECT_EQ(1u, info->firmwareVersion.dwMajor);
    EXPECT_EQ(2u, info->firmwareVersion.dwMinor);
    EXPECT_EQ(772u, info->firmwareVersion.dwBuild);
    // The scenario writes the ID with capital digits; the serial number comes out in lower case.
    EXPECT_STREQ("0102030405060708090a0b0c0d0e0f10", info->pszSerialNumber);
}

TEST_F(Recogniser, MatchIgnoresCaseButNeedsTheWholeText)
{
    EXPECT_NE(nullptr, recogniser.getProductInfo(1, bridge, "usb\\vid_0f3a&pid_411e"));
    const ProductInfo *upper = recogniser.getProductInfo(1, bridge, "USB\\VID_0F3A&PID_411E");
    ASSERT_NE(nullptr, upper);
    EXPECT_STREQ("Vantrel Lumo Arden", upper->pszProductName);
    // A known ID with a suffix and one cut short by a character both miss, so neither kind of
    // prefix counts as a match.
    EXPECT_EQ(nullptr, recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_4136&MI_00"));
    EXPECT_EQ(nullptr, recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_413"));
    EXPECT_EQ(nullptr, recogniser.getProductInfo(1, bridge, ""));
}

TEST_F(Recogniser, SecondPlayerOfAModelReplacesTheRecordsSerialAndVersions)
{
    const ProductInfo *first = recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_411E");
    ASSERT_NE(nullptr, first);
    const ProductInfo *second = recogniser.getProductInfo(2, bridge, "USB\\VID_0f3a&PID_411E");
    // The addresses are equal, so the second lookup wrote over what the first returned. A caller
    // that needs the first player's serial or version must copy it before asking for another
    // player of that model.
    ASSERT_EQ(first, second);  // one record per model
    EXPECT_STREQ("ffffffff00000000aaaaaaaa55555555", second->pszSerialNumber);
    // 0x020a0010 gives 2, 0x0a = 10 and 0x0010 = 16.
    EXPECT_EQ(2u, second->firmwareVersion.dwMajor);
    EXPECT_EQ(10u, second->firmwareVersion.dwMinor);
    EXPECT_EQ(16u, second->firmwareVersion.dwBuild);
}

TEST_F(Recogniser, FailingManagerCommandsGiveNothingAndLeaveLaterLookupsAlone)
{
    EXPECT_EQ(nullptr, recogniser.getProductInfo(3, bridge, "USB\\VID_0f3a&PID_4136"));  // 225 fails
    EXPECT_EQ(nullptr, recogniser.getProductInfo(4, bridge, "USB\\VID_0f3a&PID_4136"));  // 6 fails
    EXPECT_EQ(nullptr, recogniser.getProductInfo(9, bridge, "USB\\VID_0f3a&PID_4136"));  // no device 9
    // The same hardware ID succeeds with device 1, which shows that the three null results came
    // from the device number and not from an unknown ID.
    const ProductInfo *info = recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_4136");
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("Vantrel Lumo Corso", info->pszProductName);
    EXPECT_STREQ("0102030405060708090a0b0c0d0e0f10", info->pszSerialNumber);
}

TEST_F(Recogniser, BothIdentitiesOfOneModelGiveTheSameNameAndCode)
{
    const ProductInfo *ieee = recogniser.getProductInfo(1, bridge, "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_LUMO");
    ASSERT_NE(nullptr, ieee);
    // Name and code are copied before the second lookup, so the comparison does not depend on what
    // that lookup does to the first record.
    std::string name = ieee->pszProductName;
    std::vector<uint8_t> code = Code(*ieee);
    const ProductInfo *usb = recogniser.getProductInfo(1, bridge, "USB\\VID_0f3a&PID_4108");
    ASSERT_NE(nullptr, usb);
    EXPECT_NE(ieee, usb);
    EXPECT_EQ(name, usb->pszProductName);
    EXPECT_EQ(code, Code(*usb));
}

TEST(DeviceReplies, FirmwareWordAndUniqueIdText)
{
    uint8_t block[moska::kDeviceInfoBlockSize] = {};
    // The firmware word lies at offset 16 with its lowest byte first, so 4, 3, 2, 1 reads as
    // 0x01020304.
    block[16] = 4;
    block[17] = 3;
    block[18] = 2;
    block[19] = 1;
    moska::FirmwareVersion fw = moska::FirmwareFromDeviceInfo(block);
    EXPECT_EQ(1u, fw.major);
    EXPECT_EQ(2u, fw.minor);
    EXPECT_EQ(772u, fw.build);
    // Each byte now has its top bit set. A sign-extending conversion would spoil the result, for
    // example the build 0xFD * 256 + 0xFC = 0xFDFC.
    block[19] = 0xFF;
    block[18] = 0xFE;
    block[17] = 0xFD;
    block[16] = 0xFC;
    fw = moska::FirmwareFromDeviceInfo(block);
    EXPECT_EQ(255u, fw.major);
    EXPECT_EQ(254u, fw.minor);
    EXPECT_EQ(0xFDFCu, fw.build);

    // The ID and its text each end at an inaccessible page.
    const uint8_t bytes[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x99, 0x7F,
                               0x80, 0xFF, 0x0A, 0xB0, 0x12, 0x34, 0x56, 0x78};
    typedef uint8_t UniqueId[moska::kUniqueIdSize];
    typedef char UniqueIdText[moska::kUniqueIdTextSize];
    moskatest::GuardPageBuffer id(bytes, sizeof bytes), text(sizeof(UniqueIdText));
    moska::FormatUniqueId(id.as<UniqueId>(), text.as<UniqueIdText>());
    EXPECT_STREQ("0001abcdef10997f80ff0ab012345678", text.text());
}

TEST(HardwareIdOrder, FoldsOnlyAsciiLettersAndPutsPrefixesFirst)
{
    moska::HardwareIdLess less;
    // Neither text is less than the other, which is how an ordering says that two keys are the
    // same.
    EXPECT_FALSE(less("USB\\VID", "usb\\vid"));
    EXPECT_FALSE(less("usb\\vid", "USB\\VID"));
    EXPECT_TRUE(less("USB", "usb\\"));
    EXPECT_FALSE(less("usb\\", "USB"));
    EXPECT_TRUE(less("a", "B"));       // folded: 'a' < 'b'
    // Taken as a signed char, 0x80 would be -128 and sort before 'Z'.
    EXPECT_TRUE(less("Z", "\x80"));    // bytes compare unsigned
    // Folding to upper case would turn this round, because 'A' (0x41) is below '['.
    EXPECT_TRUE(less("[", "a"));       // '[' (0x5B) is below 'a' once 'A'..'Z' fold away
}

}  // namespace
