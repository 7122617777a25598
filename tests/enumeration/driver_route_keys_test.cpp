/*
 * Checks the text handling that ties a device path to an instance ID and an instance ID to its
 * hardware key. The lookup works on one flat list in which each path is followed by its instance
 * ID. The cases are plain literals, with no scenario installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "enumeration/device_path_match.h"
#include "enumeration/hardware_id_key.h"
#include "tests/support/guard_page_buffer.h"

namespace {

TEST(HardwareIdKey, HeadBeforeTheSecondBackslash)
{
    // In the last row the second backslash stands at index 1, so the key is the single backslash
    // before it.
    struct {
        const char *id;
        const char *key;
    } cases[] = {
        {"USB\\VID_0F3A&PID_4100\\SER001", "USB\\VID_0F3A&PID_4100"},
        {"1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\00A0\\MORE", "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3"},
        {"USB\\VID_0F3A&PID_4100", ""},  // one backslash
        {"NOBACKSLASH", ""},
        {"", ""},
        {"\\\\X", "\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.key, moska::HardwareIdKey(c.id)) << c.id;
}

TEST(HardwareIdKey, KeyIsAtMost255Characters)
{
    // The head is 4 + 300 characters long, so the cut at 255 keeps "USB\" and 251 of the V's.
    std::string id = "USB\\" + std::string(300, 'V') + "\\SER";
    EXPECT_EQ(id.substr(0, 255), moska::HardwareIdKey(id));
}

TEST(DevicePathMatch, EqualIgnoringCaseOnly)
{
    // The prefix pair is tried in both orders, since either text may be the one that ends first.
    struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"\\\\?\\USB#VID_0F3A#X", "\\\\?\\usb#vid_0f3a#x", true},
        {"\\\\?\\usb#a", "\\\\?\\usb#ab", false},
        {"\\\\?\\usb#ab", "\\\\?\\usb#a", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto &c : cases) {
        // Each text ends, terminator included, at an inaccessible page: a
        // read past either terminator faults.
        moskatest::GuardPageBuffer a(c.a, strlen(c.a) + 1), b(c.b, strlen(c.b) + 1);
        EXPECT_EQ(c.same, moska::SameDevicePath(a.text(), b.text())) << c.a << " / " << c.b;
    }
}

TEST(DevicePathMatch, FirstPairWithTheSamePathWins)
{
    // The path \\?\b fits the pair at index 2 and, ignoring case, the one at index 4; the earlier
    // pair decides.
    std::vector<std::string> list = {"\\\\?\\a", "ID-A", "\\\\?\\b", "ID-B1", "\\\\?\\B", "ID-B2"};
    const std::string *id = moska::FindInstanceIdForPath(list.begin(), list.end(), "\\\\?\\b");
    ASSERT_NE(nullptr, id);
    EXPECT_EQ("ID-B1", *id);
    EXPECT_EQ(nullptr, moska::FindInstanceIdForPath(list.begin(), list.end(), "\\\\?\\c"));
    // Instance IDs are never taken for paths.
    EXPECT_EQ(nullptr, moska::FindInstanceIdForPath(list.begin(), list.end(), "ID-A"));
}

}  // namespace
