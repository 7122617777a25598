// The device walks through MOSKA.pid's exports (this program links the
// module's import library, not the walk's code), watched through the
// module's own imports: what its heap gives it and which SetupAPI lists it
// makes and destroys.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <setjmp.h>

#include <string>

#include "driver_route/device_path_finder.h"
#include "sim/rig/rig.h"
#include "tests/support/import_patch.h"

namespace {

// Devices of the player driver double, behaving as USB drivers do.
const char kTwoPlayers[] =
    "[player]\ninstance = USB\\VID_0f3a&PID_411E\\WALK01\n"
    "driver_reads_wait = yes\ndriver_reply_delay_ms = 20\ndriver_read_piece = 64\n"
    "[player]\ninstance = USB\\VID_0f3a&PID_4136\\WALK02\n"
    "driver_reads_wait = yes\ndriver_reply_delay_ms = 20\ndriver_read_piece = 64\n";

HMODULE Module() { return GetModuleHandleA("MOSKA.pid"); }

class ModuleWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, Module()) << "the walks must come from MOSKA.pid";
        sim::InstallScenario(sim::ParseScenario(kTwoPlayers));
    }
    void TearDown() override { sim::RemoveScenario(); }
};

void __stdcall Ignore(void *, const char *, const char *) {}

// --- the module's heap and device lists, counted ---------------------------

using MallocFunction = void *(__cdecl *)(size_t);
using ClassDevsFunction = HDEVINFO(WINAPI *)(const GUID *, PCSTR, HWND, DWORD);
using DestroyFunction = BOOL(WINAPI *)(HDEVINFO);
MallocFunction g_realMalloc;
ClassDevsFunction g_realClassDevs;
DestroyFunction g_realDestroy;
long g_allocations, g_listsMade, g_listsDestroyed;
bool g_refusing;

void *__cdecl CountingMalloc(size_t size)
{
    if (g_refusing)
        return nullptr;
    ++g_allocations;
    return g_realMalloc(size);
}
HDEVINFO WINAPI CountingClassDevs(const GUID *guid, PCSTR enumerator, HWND parent, DWORD flags)
{
    HDEVINFO list = g_realClassDevs(guid, enumerator, parent, flags);
    if (list != INVALID_HANDLE_VALUE)
        ++g_listsMade;
    return list;
}
BOOL WINAPI CountingDestroy(HDEVINFO list)
{
    ++g_listsDestroyed;
    return g_realDestroy(list);
}

class ModuleImports {
public:
    ModuleImports()
        : malloc_(Module(), "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&CountingMalloc)),
          classDevs_(Module(), "SETUPAPI.dll", "SetupDiGetClassDevsA", reinterpret_cast<const void *>(&CountingClassDevs)),
          destroy_(Module(), "SETUPAPI.dll", "SetupDiDestroyDeviceInfoList",
                   reinterpret_cast<const void *>(&CountingDestroy))
    {
        g_realMalloc = malloc_.original<MallocFunction>();
        g_realClassDevs = classDevs_.original<ClassDevsFunction>();
        g_realDestroy = destroy_.original<DestroyFunction>();
        g_allocations = g_listsMade = g_listsDestroyed = 0;
        g_refusing = false;
    }
    ~ModuleImports() { g_refusing = false; }
    bool active() const { return malloc_.active() && classDevs_.active() && destroy_.active(); }

private:
    moskatest::ImportPatch malloc_, classDevs_, destroy_;
};

// --- a callback that never returns -----------------------------------------

// msvcrt's longjmp leaves a callback the way a structured exception caught
// outside the walk does: it unwinds the frames in between through the system
// (RtlUnwind), running only what they registered on the thread's chain.
jmp_buf g_outside;
void __stdcall JumpOutOfPair(void *, const char *, const char *) { longjmp(g_outside, 1); }
void __stdcall JumpOutOfPath(void *, const char *) { longjmp(g_outside, 1); }

struct Walker {
    const char *name;
    int32_t (*walk)();
};
const Walker kWalkers[] = {
    {"pdc_find2", [] { return pdc_find2(JumpOutOfPair, nullptr); }},
    {"pdc_find_paths", [] { return pdc_find_paths(JumpOutOfPath, nullptr); }},
};

// The unwind passes the walk's frame: setjmp's frame must be left standing.
__attribute__((noinline)) bool LeftByUnwind(const Walker &walker)
{
    if (setjmp(g_outside) == 0) {
        walker.walk();
        return false;
    }
    return true;
}

TEST_F(ModuleWalkTest, AnUnwindOutOfTheCallbackGivesBackTheWalksStorageAndDeviceList)
{
    for (const Walker &walker : kWalkers) {
        SCOPED_TRACE(walker.name);
        LeftByUnwind(walker);  // storage that fits the players
        const int kWalks = 200;
        long allocations = 0, made = 0, destroyed = 0;
        int left = 0;
        {
            ModuleImports imports;
            ASSERT_TRUE(imports.active());
            for (int i = 0; i < kWalks; ++i)
                left += LeftByUnwind(walker);
            allocations = g_allocations;
            made = g_listsMade;
            destroyed = g_listsDestroyed;
        }
        ASSERT_EQ(kWalks, left) << "the callback did not leave every walk";
        EXPECT_EQ(0, allocations) << "walks made new storage: the storage of walks left earlier is still taken";
        EXPECT_EQ(kWalks, made);
        EXPECT_EQ(made, destroyed) << "device lists of walks left by the unwind are never destroyed";
    }
    // The walks are whole afterwards.
    EXPECT_EQ(PDC_FIND_COMPLETE, pdc_find2(Ignore, nullptr));
}

// --- no storage ------------------------------------------------------------

// Each walk starts the next from its first callback while the module's heap
// refuses everything: the walks take the idle storage there is until one
// finds none.
struct Climb {
    int32_t result = PDC_FIND_COMPLETE;
    DWORD error = 0;
    int depth = 0;
    bool failedHere = false;
};

void __stdcall ClimbUntilNoStorage(void *context, const char *, const char *)
{
    auto *climb = static_cast<Climb *>(context);
    if (climb->result != PDC_FIND_COMPLETE || climb->depth >= 64)
        return;
    ++climb->depth;
    SetLastError(0);
    const int32_t result = pdc_find2(ClimbUntilNoStorage, climb);
    if (climb->result == PDC_FIND_COMPLETE && result != PDC_FIND_COMPLETE) {
        climb->result = result;
        climb->error = GetLastError();
    }
}

TEST_F(ModuleWalkTest, AWalkWithoutStorageIsOutOfMemory)
{
    ASSERT_EQ(PDC_FIND_COMPLETE, pdc_find2(Ignore, nullptr));  // storage for the outermost walk
    Climb climb;
    int32_t outer = 0;
    {
        ModuleImports imports;
        ASSERT_TRUE(imports.active());
        g_refusing = true;
        outer = pdc_find2(ClimbUntilNoStorage, &climb);
    }
    ASSERT_LT(climb.depth, 64) << "no walk ran out of storage";
    EXPECT_EQ(PDC_FIND_COMPLETE, outer);
    EXPECT_EQ(PDC_FIND_FAILED, climb.result);
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), climb.error);
}

}  // namespace
