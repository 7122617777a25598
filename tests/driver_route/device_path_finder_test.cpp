/*
 * Drives the walks pdc_find2 and pdc_find_paths and the list findpath2 over simulated players.
 * Callbacks copy the texts they are handed into a container passed as the context, and the tests
 * compare these copies once the walk is over. Other tests nest walks, overlap them on two threads,
 * or replace malloc and system functions for the lifetime of an ImportPatch. Those replacements
 * are plain functions without a context, so they work through globals that must be set before the
 * patched walk starts.
 */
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
#include "tests/driver_route/debug_output_capture.h"
#include "tests/driver_route/failing_device_walk.h"
#include "tests/support/import_patch.h"

extern "C" int CountPresentPlayerPathsFromC(void);

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void __stdcall CollectPair(void *context, const char *path, const char *id)
{
    // The strings copy both texts. Kept pointers would later show whatever the next walk writes
    // into the same buffers.
    static_cast<Pairs *>(context)->emplace_back(path, id);
}

void __stdcall CollectPath(void *context, const char *path)
{
    static_cast<std::vector<std::string> *>(context)->push_back(path);
}

class DevicePathFinder : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so one test's players do not reach the next.
    void TearDown() override { sim::RemoveScenario(); }

    static void Install(const std::string &text) { sim::InstallScenario(sim::ParseScenario(text)); }

    static Pairs PairsOf(const moska::findpath2 &list)
    {
        Pairs out;
        // The list is flat: path, instance ID, path, instance ID. Stepping by two relies on an
        // even count; an odd one would carry the iterator past the end.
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
    // Finding nothing counts as success, so an empty outcome has to be told from a failure by the
    // result and not by the number of callbacks.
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
    // The enumeration decides which player comes first, so the expected pairs follow the order
    // seen; only their contents and pairing are fixed.
    if (pairs.size() == 2 && pairs[0].first != kArdenPath)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(expected, pairs);

    std::vector<std::string> paths;
    int32_t pathsResult = pdc_find_paths(CollectPath, &paths);
    EXPECT_EQ(PDC_FIND_COMPLETE, pathsResult);
    EXPECT_EQ((std::vector<std::string>{pairs[0].first, pairs[1].first}), paths);
    // The C function returns -1 for a walk that did not complete, so 2 confirms both the result
    // and the count.
    EXPECT_EQ(2, CountPresentPlayerPathsFromC());
}

TEST_F(DevicePathFinder, SecondRefreshDropsAnUnpluggedDevice)
{
    Install(kTwoPlayersAndUnplugged);
    moska::findpath2 list;
    ASSERT_EQ(4u, list.size());

    Install("[player]\ninstance = USB\\VID_0f3a&PID_411E\\SER001\npresent = no\n"
            "[player]\ninstance = 1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001\n");
    // The refresh replaces the contents instead of adding to them: four texts become the two of
    // the player still present.
    list.refresh();
    EXPECT_EQ((Pairs{{kCantor3Path, "1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3\\0001"}}), PairsOf(list));
}

TEST_F(DevicePathFinder, WalksReuseTheWorkBuffersOnceTheyFit)
{
    Install(kTwoPlayersAndUnplugged);
    Walk();
    // Taken after a first walk, which may still have had to allocate or grow the buffers. From
    // here on equal addresses and capacities mean that nothing was reallocated.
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
    // The ID becomes before / 2 + 8 characters long: a capacity of 100 gives 58, and twice that,
    // 116, no longer fits. The unsigned subtraction cannot wrap, because the buffer has already
    // held a 28-character ID, which keeps the sum at or above the 22 characters of the prefix.
    longId += std::string(before / 2 + 8 - longId.size(), 'S');
    Install("[player]\ninstance = " + longId + "\n");
    Pairs pairs = Walk();
    ASSERT_EQ(1u, pairs.size());
    std::string upper = longId;
    // Instance IDs are reported in upper case, while the scenario text has lower-case letters in
    // it.
    CharUpperA(&upper[0]);
    EXPECT_EQ(upper, pairs[0].second);
    EXPECT_EQ(2 * longId.size(), moska::Find2Storage().idCapacity);
}

// A callback that starts a walk of its own, as a program of the device
// access library may: the inner walk must neither block on the outer one nor
// touch the texts the outer callback is still holding.
struct NestedWalk {
    Pairs outer;  // what each outer callback's texts say once the inner walk is over
    Pairs inner;
    std::vector<std::string> innerPaths;
    int32_t innerResult = 0;
    int32_t innerPathsResult = 0;
    bool started = false;
};

void __stdcall WalkAgainInside(void *context, const char *path, const char *id)
{
    auto *w = static_cast<NestedWalk *>(context);
    // Only the first callback starts an inner walk. Without the flag the second player's callback
    // would start another, and inner would hold four pairs instead of two.
    if (!w->started) {
        w->started = true;
        w->innerResult = pdc_find2(CollectPair, &w->inner);
    }
    w->outer.emplace_back(path, id);
}

struct NestedPathWalk {
    std::vector<std::string> outer, inner;
    int32_t innerResult = 0;
    bool started = false;
};

void __stdcall WalkPathsAgainInside(void *context, const char *path)
{
    auto *w = static_cast<NestedPathWalk *>(context);
    if (!w->started) {
        w->started = true;
        w->innerResult = pdc_find_paths(CollectPath, &w->inner);
    }
    // Copied after the inner walk, so that any overwriting of the outer text shows up in the
    // comparison.
    w->outer.push_back(path);
}

TEST_F(DevicePathFinder, WalkStartedFromACallbackLeavesTheOuterTextsAlone)
{
    Install(kTwoPlayersAndUnplugged);
    const Pairs expected = Walk();
    ASSERT_EQ(2u, expected.size());

    NestedWalk walk;
    EXPECT_EQ(PDC_FIND_COMPLETE, pdc_find2(WalkAgainInside, &walk));
    EXPECT_EQ(PDC_FIND_COMPLETE, walk.innerResult);
    EXPECT_EQ(expected, walk.inner);
    EXPECT_EQ(expected, walk.outer) << "the inner walk wrote into the outer walk's buffers";

    std::vector<std::string> expectedPaths = {expected[0].first, expected[1].first};
    NestedPathWalk paths;
    EXPECT_EQ(PDC_FIND_COMPLETE, pdc_find_paths(WalkPathsAgainInside, &paths));
    EXPECT_EQ(PDC_FIND_COMPLETE, paths.innerResult);
    EXPECT_EQ(expectedPaths, paths.inner);
    EXPECT_EQ(expectedPaths, paths.outer) << "the inner walk wrote into the outer walk's buffer";
}

// The first walk's callback waits while a walk on another thread runs to its
// end. Overlapping walks run side by side: a walk that had to wait for the
// other would leave the first callback waiting in vain.
struct PausedWalk {
    // Both events are manual-reset and start unsignalled. Once set they stay set, so it does not
    // matter whether the other thread is already waiting.
    HANDLE inCallback = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE resume = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Pairs handed;  // the texts as the callback got them
    Pairs later;   // the same texts once the other walk is over
    bool resumed = false;
    ~PausedWalk()
    {
        CloseHandle(inCallback);
        CloseHandle(resume);
    }
};

void __stdcall PauseInFirstCallback(void *context, const char *path, const char *id)
{
    auto *w = static_cast<PausedWalk *>(context);
    // Must be read before the pair is added, since afterwards handed is no longer empty.
    bool first = w->handed.empty();
    w->handed.emplace_back(path, id);
    if (first) {
        SetEvent(w->inCallback);
        // Bounded, so that a walk that waits for this one fails the test
        // instead of hanging it.
        w->resumed = WaitForSingleObject(w->resume, 20000) == WAIT_OBJECT_0;
    }
    // Reads the same two pointers a second time; a difference from handed means that the buffers
    // changed during the pause.
    w->later.emplace_back(path, id);
}

DWORD WINAPI RunPausedWalk(void *context)
{
    // The walk's result travels as the thread's exit code, which the test reads back after the
    // thread has ended.
    return static_cast<DWORD>(pdc_find2(PauseInFirstCallback, context));
}

TEST_F(DevicePathFinder, WalkOnAnotherThreadLeavesARunningWalksTextsAlone)
{
    Install(kTwoPlayersAndUnplugged);
    const Pairs expected = Walk();
    ASSERT_EQ(2u, expected.size());

    PausedWalk paused;
    HANDLE thread = CreateThread(nullptr, 0, RunPausedWalk, &paused, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    bool inCallback = WaitForSingleObject(paused.inCallback, 20000) == WAIT_OBJECT_0;
    int32_t result = 0;
    Pairs second;
    // If the first walk never got as far as its callback, there is nothing to overlap and the
    // second walk is left out.
    if (inCallback)
        second = Walk(&result);
    // The thread is released and joined before any assertion that could leave the test. It works
    // on paused, which lives on this stack and closes its events when it is destroyed.
    SetEvent(paused.resume);
    WaitForSingleObject(thread, INFINITE);
    DWORD firstResult = 0;
    GetExitCodeThread(thread, &firstResult);
    CloseHandle(thread);

    ASSERT_TRUE(inCallback) << "the first walk never reached its callback";
    EXPECT_TRUE(paused.resumed) << "the second walk waited for the first one";
    EXPECT_EQ(PDC_FIND_COMPLETE, result);
    EXPECT_EQ(expected, second);
    EXPECT_EQ(static_cast<DWORD>(PDC_FIND_COMPLETE), firstResult);
    EXPECT_EQ(expected, paused.handed);
    EXPECT_EQ(expected, paused.later) << "the second walk wrote into the first walk's buffers";
}

// The program's own allocations, counted while a stand-in serves them.
using MallocFunction = void *(__cdecl *)(size_t);
MallocFunction g_realMalloc;
LONG g_allocations;

void *__cdecl CountingMalloc(size_t size)
{
    InterlockedIncrement(&g_allocations);
    // Goes through the saved address, because a call to malloc from here would pass through the
    // patched import and come back to this function.
    return g_realMalloc(size);
}

// Counts instead of copying, since strings and vectors built in the callback could add allocations
// that are not the walk's own.
void __stdcall CountPair(void *context, const char *, const char *) { ++*static_cast<int *>(context); }

TEST_F(DevicePathFinder, SteadyWalkAllocatesNothingAlsoAfterWalksOverlapped)
{
    Install(kTwoPlayersAndUnplugged);
    Walk();
    NestedWalk nested;
    // The nested walk brings a second set of buffers into use, and both sets have served these
    // players by the time counting starts.
    ASSERT_EQ(PDC_FIND_COMPLETE, pdc_find2(WalkAgainInside, &nested));
    Walk();  // whichever storage the next walk takes, it fits now

    int callbacks = 0;
    int32_t results[3] = {};
    {
        moskatest::ImportPatch patch(nullptr, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&CountingMalloc));
        ASSERT_TRUE(patch.active());
        g_realMalloc = patch.original<MallocFunction>();
        g_allocations = 0;
        // Results are only stored while the patch is in place and checked after it is gone, which
        // keeps the test framework's allocations out of the count.
        for (int32_t &r : results)
            r = pdc_find2(CountPair, &callbacks);
    }
    for (int32_t r : results)
        EXPECT_EQ(PDC_FIND_COMPLETE, r);
    // Three walks with two present players each make six callbacks.
    EXPECT_EQ(6, callbacks);
    EXPECT_EQ(0, g_allocations);
}

// Walks started one inside the other, each from its first callback, while
// the program's heap refuses everything the walks themselves ask for: the
// walks take the idle storage there is, and the first that finds none fails
// with 0 and leaves the walks around it running.
bool g_refusing;

void *__cdecl RefuseWhileArmed(size_t size) { return g_refusing ? nullptr : g_realMalloc(size); }

struct Level {
    Pairs seen;
    int32_t innerResult = PDC_FIND_COMPLETE;
    bool started = false;
};
// One entry for each nested walk. The fixed size also ends the climb if storage never runs out.
Level g_levels[16];
size_t g_levelsUsed;

void __stdcall ClimbUntilRefused(void *context, const char *path, const char *id)
{
    g_refusing = false;  // the callback's own copies are not the walk's
    auto *level = static_cast<Level *>(context);
    if (!level->started && g_levelsUsed < sizeof g_levels / sizeof g_levels[0]) {
        level->started = true;
        // The next level is claimed before its walk starts, so a walk that fails for lack of
        // storage still has an entry, and that entry stays empty.
        Level *next = &g_levels[g_levelsUsed++];
        // Armed just before the inner walk and disarmed by that walk's first callback or, if it
        // never gets one, after it returns.
        g_refusing = true;
        level->innerResult = pdc_find2(ClimbUntilRefused, next);
        g_refusing = false;
    }
    level->seen.emplace_back(path, id);
}

TEST_F(DevicePathFinder, WalkWithoutStorageOfItsOwnFailsAndLeavesTheOthersRunning)
{
    Install(kTwoPlayersAndUnplugged);
    const Pairs expected = Walk();
    // The levels are globals, so a repeated run in the same process would otherwise find the pairs
    // of the run before.
    for (Level &l : g_levels)
        l = Level();
    // Level 0 belongs to the outermost walk, which makes 1 the next free entry.
    g_levelsUsed = 1;
    int32_t result = 0;
    {
        moskatest::ImportPatch patch(nullptr, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseWhileArmed));
        ASSERT_TRUE(patch.active());
        g_realMalloc = patch.original<MallocFunction>();
        g_refusing = true;
        result = pdc_find2(ClimbUntilRefused, &g_levels[0]);
        g_refusing = false;
    }
    EXPECT_EQ(PDC_FIND_COMPLETE, result);
    ASSERT_LT(g_levelsUsed, sizeof g_levels / sizeof g_levels[0]) << "no walk ever ran out of storage";
    // If two walks find storage, levels 0 and 1 are filled, level 2 is claimed by the walk that
    // fails, g_levelsUsed is 3 and last is 2. The failure is then recorded in level 1, as its
    // innerResult.
    size_t last = g_levelsUsed - 1;  // the walk that found no storage
    EXPECT_TRUE(g_levels[last].seen.empty());
    EXPECT_EQ(PDC_FIND_FAILED, g_levels[last - 1].innerResult);
    for (size_t i = 0; i < last; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected, g_levels[i].seen);
        // The innermost running level is left out here, since its inner walk is the one that
        // failed.
        if (i + 1 < last) {
            EXPECT_EQ(PDC_FIND_COMPLETE, g_levels[i].innerResult);
        }
    }
}

void __stdcall ThrowAtFirstPair(void *, const char *, const char *) { throw 42; }

TEST_F(DevicePathFinder, CallbackThatThrowsGivesTheWalksStorageBack)
{
    Install(kTwoPlayersAndUnplugged);
    Walk();
    moska::FinderStorageView before = moska::Find2Storage();
    EXPECT_THROW(pdc_find2(ThrowAtFirstPair, nullptr), int);
    moska::FinderStorageView after = moska::Find2Storage();
    // The same addresses as before show that the storage was released while the exception passed
    // through the walk. Storage still marked as in use would make the next walk take another set.
    EXPECT_EQ(before.interfaceRecord, after.interfaceRecord) << "the next walk cannot have the storage back";
    EXPECT_EQ(before.detail, after.detail);
    EXPECT_EQ(before.id, after.id);
}

TEST_F(DevicePathFinder, NullCallbackIsRefusedBeforeTheWalk)
{
    Install(kTwoPlayersAndUnplugged);
    SetLastError(0);
    EXPECT_EQ(PDC_FIND_FAILED, pdc_find2(nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // Cleared again, because the first refusal left the very code that is expected from the
    // second.
    SetLastError(0);
    EXPECT_EQ(PDC_FIND_FAILED, pdc_find_paths(nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// Failures of the platform, which Wine's SetupAPI and Configuration Manager
// never produce: the walk's own calls are pointed at functions that fail.
using moska_test::ClassDevsDenied;
using moska_test::DetailFailsOnRead;
using moska_test::DetailFunction;
using moska_test::g_realDetail;
using moska_test::IdBufferSmall;
using moska_test::IdSizeNoDevnode;

struct PlatformFailure {
    const char *dll;
    const char *function;
    const void *replacement;
    int32_t result;
    DWORD lastError;    // for PDC_FIND_SYSTEM_ERROR: what GetLastError() tells
    const char *debug;  // the text sent to the debugger, or nullptr
};

// SetupAPI failures leave their reason in GetLastError(). The Configuration Manager functions
// return theirs instead, so it shows up as hexadecimal debugger text: 0xd is CR_NO_SUCH_DEVNODE
// and 0x1a is CR_BUFFER_SMALL.
const PlatformFailure kPlatformFailures[] = {
    {"SETUPAPI.dll", "SetupDiGetClassDevsA", reinterpret_cast<const void *>(&ClassDevsDenied),
     PDC_FIND_SYSTEM_ERROR, ERROR_ACCESS_DENIED, nullptr},
    {"SETUPAPI.dll", "SetupDiGetDeviceInterfaceDetailA", reinterpret_cast<const void *>(&DetailFailsOnRead),
     PDC_FIND_SYSTEM_ERROR, ERROR_INVALID_USER_BUFFER, nullptr},
    {"CFGMGR32.dll", "CM_Get_Device_ID_Size", reinterpret_cast<const void *>(&IdSizeNoDevnode), PDC_FIND_FAILED, 0,
     "CR = 0xd\n"},
    {"CFGMGR32.dll", "CM_Get_Device_IDA", reinterpret_cast<const void *>(&IdBufferSmall), PDC_FIND_FAILED, 0,
     "CR = 0x1a\n"},
};

TEST_F(DevicePathFinder, PlatformFailuresEndTheWalkWithTheirResult)
{
    Install(kTwoPlayersAndUnplugged);
    for (const PlatformFailure &c : kPlatformFailures) {
        SCOPED_TRACE(c.function);
        moska_test::DebugOutputCapture debug;
        int32_t result = 0;
        DWORD error = 0;
        Pairs pairs;
        {
            moskatest::ImportPatch patch(nullptr, c.dll, c.function, c.replacement);
            ASSERT_TRUE(patch.active());
            g_realDetail = patch.original<DetailFunction>();
            result = pdc_find2(CollectPair, &pairs);
            // Read straight after the walk, before the end of the patch or an assertion can change
            // the thread's last error.
            error = GetLastError();
        }
        EXPECT_EQ(c.result, result);
        EXPECT_TRUE(pairs.empty());
        if (c.result == PDC_FIND_SYSTEM_ERROR) {
            EXPECT_EQ(c.lastError, error) << "the caller must learn why SetupAPI failed";
        }
        if (c.debug)
            EXPECT_EQ(std::vector<std::string>{c.debug}, debug.lines());
        else
            EXPECT_TRUE(debug.lines().empty());

        // The list raises the failure: the system's error with its text, or
        // the finder's own text.
        moska::findpath2 list;
        // The list was built, and so filled, before this second patch; only the refresh meets the
        // failure. g_realDetail still holds the address saved under the first patch of this row.
        moskatest::ImportPatch patch(nullptr, c.dll, c.function, c.replacement);
        ASSERT_TRUE(patch.active());
        if (c.result == PDC_FIND_SYSTEM_ERROR) {
            try {
                list.refresh();
                ADD_FAILURE() << "no syserr raised";
            } catch (moska::syserr *e) {
                EXPECT_EQ(c.lastError, e->code);
                EXPECT_STREQ("findpath2::refresh", e->where);
                EXPECT_NE(nullptr, e->message);
                // The error is thrown as a pointer, so whoever catches it has to delete it.
                delete e;
            }
        } else {
            try {
                list.refresh();
                ADD_FAILURE() << "no text raised";
            } catch (const char *text) {
                EXPECT_STREQ("pdc_find2 error", text);
            }
        }
        // The list held four texts before the failing refresh, so zero means that a failure leaves
        // it empty and not with its old contents.
        EXPECT_EQ(0u, list.size());
    }
}

TEST_F(DevicePathFinder, PathWalkSkipsAnInterfaceWhoseDetailCannotBeRead)
{
    Install(kTwoPlayersAndUnplugged);
    std::vector<std::string> paths;
    int32_t result = 0;
    {
        moskatest::ImportPatch patch(nullptr, "SETUPAPI.dll", "SetupDiGetDeviceInterfaceDetailA",
                                     reinterpret_cast<const void *>(&DetailFailsOnRead));
        ASSERT_TRUE(patch.active());
        g_realDetail = patch.original<DetailFunction>();
        // The same replacement ends pdc_find2 with PDC_FIND_SYSTEM_ERROR. The path walk passes
        // over each unreadable interface and still completes, here with no path at all.
        result = pdc_find_paths(CollectPath, &paths);
    }
    EXPECT_EQ(PDC_FIND_COMPLETE, result);
    EXPECT_TRUE(paths.empty());

    moskatest::ImportPatch patch(nullptr, "SETUPAPI.dll", "SetupDiGetClassDevsA",
                                 reinterpret_cast<const void *>(&ClassDevsDenied));
    ASSERT_TRUE(patch.active());
    // Failing to get the device set is a different matter: with nothing to go through, the path
    // walk reports the system error as well.
    EXPECT_EQ(PDC_FIND_SYSTEM_ERROR, pdc_find_paths(CollectPath, &paths));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(SysErr, CarriesTheLastErrorItsTextAndWhere)
{
    // Static, because the error keeps only the pointer and the text has to live as long as the
    // object.
    static const char where[] = "findpath2::refresh";
    SetLastError(ERROR_ACCESS_DENIED);
    // The constructor picks up the thread's last error, so no call that might change it belongs
    // between setting the code and this line.
    moska::syserr *e = new moska::syserr(where);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), e->code);
    EXPECT_EQ(where, e->where);  // kept, not copied
    ASSERT_NE(nullptr, e->message);
    EXPECT_GT(std::strlen(e->message), 0u);
    delete e;
}

TEST(SysErr, CodeWithoutSystemTextRaisesTheFormatMessageText)
{
    // Bit 29 marks codes defined by applications; the system has no message text for them.
    SetLastError(0x2000BEEF);
    try {
        // The constructor itself throws, so no object comes into being and there is nothing to
        // delete.
        moska::syserr e("findpath2::refresh");
        FAIL() << "expected a raised text";
    } catch (const char *text) {
        EXPECT_STREQ("syserr, FormatMessage failed", text);
    }
}

}  // namespace
