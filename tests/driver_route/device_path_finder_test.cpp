#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver_route/device_path_finder.h"
#include "driver_route/device_path_finder_storage.h"
#include "driver_route/findpath2.h"
#include "driver_route/syserr.h"
#include "sim/rig/rig.h"

extern "C" int CountPresentPlayerPathsFromC(void);

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void __stdcall CollectPair(void *context, const char *path, const char *id)
{
    static_cast<Pairs *>(context)->emplace_back(path, id);
}

void __stdcall CollectPath(void *context, const char *path)
{
    static_cast<std::vector<std::string> *>(context)->push_back(path);
}

class DevicePathFinder : public ::testing::Test {
protected:
    void TearDown() override { sim::RemoveScenario(); }

    static void Install(const std::string &text) { sim::InstallScenario(sim::ParseScenario(text)); }

    static Pairs PairsOf(const moska::findpath2 &list)
    {
        Pairs out;
        for (auto it = list.begin(); it != list.end(); it += 2)
            out.emplace_back(*it, *(it + 1));
        return out;
    }

    static Pairs Walk(int32_t *result = nullptr)
    {
        Pairs out;
        int32_t r = pdc_find2(CollectPair, &out);
        if (result)
            *result = r;
        return out;
    }
};

const char kTwoPlayersAndUnplugged[] =
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\n"
    "[player]\ninstance = 1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\GONE\npresent = no\n";

const char kArdenPath[] = "\\\\?\\usb#vid_0f3a&pid_411e#ser001#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
const char kCantor3Path[] =
    "\\\\?\\1394#vantrel_technology_ltd.&orven_cantor_3#0001#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";

TEST_F(DevicePathFinder, NoPresentInterfaceIsACompleteWalkWithoutCallbacks)
{
    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\npresent = no\n");
    int32_t result = 0;
    EXPECT_TRUE(Walk(&result).empty());
    EXPECT_EQ(PDC_FIND_COMPLETE, result);
    moska::findpath2 list;
    EXPECT_EQ(0u, list.size());
}

TEST_F(DevicePathFinder, ListsPresentInterfacesAsPathThenInstanceIdInEnumerationOrder)
{
    Install(kTwoPlayersAndUnplugged);
    int32_t result = 0;
    Pairs walked = Walk(&result);
    EXPECT_EQ(PDC_FIND_COMPLETE, result);

    moska::findpath2 list;
    ASSERT_EQ(4u, list.size());
    Pairs pairs = PairsOf(list);
    EXPECT_EQ(walked, pairs);  // same order as the walk itself
    Pairs expected = {{kArdenPath, "USB\\VID_0F3A&PID_411E\\SER001"},
                      {kCantor3Path, "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001"}};
    if (pairs.size() == 2 && pairs[0].first != kArdenPath)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(expected, pairs);

    std::vector<std::string> paths;
    int32_t pathsResult = pdc_find_paths(CollectPath, &paths);
    EXPECT_EQ(PDC_FIND_COMPLETE, pathsResult);
    EXPECT_EQ((std::vector<std::string>{pairs[0].first, pairs[1].first}), paths);
    EXPECT_EQ(2, CountPresentPlayerPathsFromC());
}

TEST_F(DevicePathFinder, SecondRefreshDropsAnUnpluggedDevice)
{
    Install(kTwoPlayersAndUnplugged);
    moska::findpath2 list;
    ASSERT_EQ(4u, list.size());

    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\npresent = no\n"
            "[player]\ninstance = 1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001\n");
    list.refresh();
    EXPECT_EQ((Pairs{{kCantor3Path, "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001"}}), PairsOf(list));
}

TEST_F(DevicePathFinder, WalksReuseTheWorkBuffersOnceTheyFit)
{
    Install(kTwoPlayersAndUnplugged);
    Walk();
    moska::FinderStorageView first = moska::Find2Storage();
    ASSERT_NE(nullptr, first.detail);
    ASSERT_NE(nullptr, first.id);
    for (int i = 0; i < 3; ++i)
        Walk();
    moska::FinderStorageView later = moska::Find2Storage();
    EXPECT_EQ(first.interfaceRecord, later.interfaceRecord);
    EXPECT_EQ(first.detail, later.detail);
    EXPECT_EQ(first.detailCapacity, later.detailCapacity);
    EXPECT_EQ(first.id, later.id);
    EXPECT_EQ(first.idCapacity, later.idCapacity);
}

TEST_F(DevicePathFinder, LongerInstanceIdGrowsTheIdBufferToTwiceItsLength)
{
    Install(kTwoPlayersAndUnplugged);
    Walk();
    size_t before = moska::Find2Storage().idCapacity;
    // Longer than any ID before it, so twice its length exceeds the capacity.
    std::string longId = "USB\\VID_0f3a&PID_411E\\";
    longId += std::string(before / 2 + 8 - longId.size(), 'S');
    Install("[player]\ninstance = " + longId + "\n");
    Pairs pairs = Walk();
    ASSERT_EQ(1u, pairs.size());
    std::string upper = longId;
    CharUpperA(&upper[0]);
    EXPECT_EQ(upper, pairs[0].second);
    EXPECT_EQ(2 * longId.size(), moska::Find2Storage().idCapacity);
}

TEST(SysErr, CarriesTheLastErrorItsTextAndWhere)
{
    static const char where[] = "findpath2::refresh";
    SetLastError(ERROR_ACCESS_DENIED);
    moska::syserr *e = new moska::syserr(where);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), e->code);
    EXPECT_EQ(where, e->where);  // kept, not copied
    ASSERT_NE(nullptr, e->message);
    EXPECT_GT(std::strlen(e->message), 0u);
    delete e;
}

TEST(SysErr, CodeWithoutSystemTextRaisesTheFormatMessageText)
{
    SetLastError(0x2000BEEF);
    try {
        moska::syserr e("findpath2::refresh");
        FAIL() << "expected a raised text";
    } catch (const char *text) {
        EXPECT_STREQ("syserr, FormatMessage failed", text);
    }
}

}  // namespace
