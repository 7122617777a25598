// CVLGlobalMemObj against Wine's real file mappings. Built twice: with the
// object files linked in (which also lets this program watch the records'
// allocations), and through MOSKA.pid's exported class
// (VL_GLOBAL_MEM_OBJ_USE_DLL).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "component_registry/vl_global_mem_obj.h"

namespace {

// Joins the process ID and a running number, as in "moska-global-mem-zero-1234-1", so neither
// another test nor a program running at the same time holds the name; otherwise Create would
// report an existing block. The result must stay free of spaces, because
// TwoProcessesSeeEachOthersWrites puts it on a command line without quotes.
std::string UniqueName(const char *what)
{
    static int serial = 0;
    return "moska-global-mem-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId()) +
           "-" + std::to_string(++serial);
}

// Asks the system about the address without touching it, so it can be called after the view is
// gone. Requiring MEM_MAPPED rules out an address that has since been reused for private memory
// such as the heap.
bool IsMapped(const void *address)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) != sizeof info)
        return false;
    return info.State == MEM_COMMIT && info.Type == MEM_MAPPED;
}

// Preset in error variables: if it is still there after a call, the call did not write an error.
const unsigned long kNoError = 0xDEADBEEF;

TEST(CVLGlobalMemObj, SizeZeroFailsWithInvalidParameterAndCreatesNothing)
{
    const std::string name = UniqueName("zero");
    CVLGlobalMemObj block;
    int existed = -7;
    unsigned long error = kNoError;
    // The preset -7 is neither 0 nor 1, so any write to existed would show.
    EXPECT_EQ(nullptr, block.Create(0, name.c_str(), &existed, &error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_PARAMETER), error);
    EXPECT_EQ(-7, existed);  // no mapping was obtained
    // The out pointers are optional on the failing path too.
    EXPECT_EQ(nullptr, block.Create(0, nullptr, nullptr, nullptr));

    // Nothing of that name was left behind.
    HANDLE leftover = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(nullptr, leftover);
    if (leftover != nullptr)
        CloseHandle(leftover);
    // The failed calls left the object idle.
    error = kNoError;
    EXPECT_EQ(0, block.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
}

TEST(CVLGlobalMemObj, TwoObjectsOfOneNameShareTheBlock)
{
    const std::string name = UniqueName("shared");
    CVLGlobalMemObj first, second;
    int existed = -1;
    unsigned long error = kNoError;
    char *a = static_cast<char *>(first.Create(8192, name.c_str(), &existed, &error));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, existed);
    EXPECT_EQ(kNoError, error);  // written only on failure

    existed = -1;
    char *b = static_cast<char *>(second.Create(8192, name.c_str(), &existed, &error));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, existed);
    EXPECT_EQ(kNoError, error);
    EXPECT_NE(a, b);  // two views of one block

    // The views have different addresses, so text written through one and read through the other
    // must have gone through the shared block.
    std::strcpy(a, "written through the first");
    EXPECT_STREQ("written through the first", b);
    // The last byte of the requested 8192 shows that both views reach the full size.
    b[8191] = 'B';
    EXPECT_EQ('B', a[8191]);

    // Destroying one object's view must not affect the other view, whose text is read again below.
    EXPECT_EQ(1, first.Destroy(&error));
    EXPECT_FALSE(IsMapped(a));
    // The block lives on while the second object holds it.
    EXPECT_STREQ("written through the first", b);
    EXPECT_EQ(1, second.Destroy(&error));
    EXPECT_FALSE(IsMapped(b));
    EXPECT_EQ(kNoError, error);
}

TEST(CVLGlobalMemObj, UnnamedBlocksArePrivate)
{
    CVLGlobalMemObj first, second;
    int existedFirst = -1, existedSecond = -1;
    char *a = static_cast<char *>(first.Create(4096, nullptr, &existedFirst, nullptr));
    char *b = static_cast<char *>(second.Create(4096, nullptr, &existedSecond, nullptr));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0, existedFirst);
    EXPECT_EQ(0, existedSecond);

    // Both texts are written before either is read, so if the blocks were one, the second text
    // would have replaced the first.
    std::strcpy(a, "first only");
    std::strcpy(b, "second only");
    EXPECT_STREQ("first only", a);
    EXPECT_STREQ("second only", b);
    EXPECT_EQ(1, first.Destroy(nullptr));
    EXPECT_EQ(1, second.Destroy(nullptr));
}

TEST(CVLGlobalMemObj, DestroyUnmapsAndReleasesTheBlock)
{
    const std::string name = UniqueName("destroy");
    CVLGlobalMemObj block;
    int existed = -1;
    void *view = block.Create(100, name.c_str(), &existed, nullptr);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(IsMapped(view));
    EXPECT_EQ(1, block.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(view));

    // Its only handle was closed, so the name is free again.
    existed = -1;
    // The same object is used again, so Destroy must also leave it fit for a new Create.
    void *again = block.Create(100, name.c_str(), &existed, nullptr);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, existed);
    EXPECT_EQ(1, block.Destroy(nullptr));
}

TEST(CVLGlobalMemObj, DestroyWithoutAMappingFailsCleanly)
{
    CVLGlobalMemObj block;
    unsigned long error = kNoError;
    EXPECT_EQ(0, block.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(0, block.Destroy(nullptr));

    // Destroy twice: the second finds nothing to release.
    ASSERT_NE(nullptr, block.Create(4096, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, block.Destroy(nullptr));
    error = kNoError;
    EXPECT_EQ(0, block.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
}

TEST(CVLGlobalMemObj, SystemRefusalIsReportedWithTheSystemError)
{
    // A name taken by an object of another type cannot be a mapping.
    const std::string name = UniqueName("mutex");
    // Mutexes and file mappings share one namespace. The mutex stays open until after the Create,
    // because its name would vanish with its last handle.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);

    CVLGlobalMemObj block;
    int existed = -7;
    unsigned long error = kNoError;
    EXPECT_EQ(nullptr, block.Create(4096, name.c_str(), &existed, &error));
    // This code comes from the system's refusal, although it equals the one that Destroy gives for
    // an idle object.
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(-7, existed);
    EXPECT_EQ(0, block.Destroy(nullptr));
    CloseHandle(mutex);
}

TEST(CVLGlobalMemObj, FailedCreateKeepsTheMappingAlreadyHeld)
{
    CVLGlobalMemObj block;
    void *view = block.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    // The object must check the size before it gives up what it holds; Destroy returning 1 below
    // shows that the first mapping was still there to release.
    EXPECT_EQ(nullptr, block.Create(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, block.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(view));
}

TEST(CVLGlobalMemObj, AssignedObjectDescribesTheSameMapping)
{
    CVLGlobalMemObj owner, other;
    char *view = static_cast<char *>(owner.Create(4096, nullptr, nullptr, nullptr));
    ASSERT_NE(nullptr, view);

    // Binding the result to a reference lets the next line check that the assignment returns the
    // target itself and not a copy.
    CVLGlobalMemObj &result = (other = owner);
    EXPECT_EQ(&other, &result);
    EXPECT_EQ(1, other.Destroy(nullptr));  // releases the owner's mapping
    EXPECT_FALSE(IsMapped(view));

    // The owner knows the mapping is gone: it has nothing left to release.
    unsigned long error = kNoError;
    EXPECT_EQ(0, owner.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
}

// Once one of two objects describing a mapping has destroyed it, the system
// is free to hand its handle value and address to the next mapping; the other
// object must then leave that one alone.
TEST(CVLGlobalMemObj, ObjectsOfOneMappingAgreeItIsDestroyed)
{
    // Runs all four combinations of how the second object came to describe the mapping and which
    // of the two destroys it.
    for (bool copy : {false, true}) {
        for (bool firstDestroys : {false, true}) {
            SCOPED_TRACE(std::string(copy ? "copy" : "assignment") + ", destroyed by the " +
                         (firstDestroys ? "first" : "second"));
            CVLGlobalMemObj first;
            void *view = first.Create(4096, nullptr, nullptr, nullptr);
            ASSERT_NE(nullptr, view);
            CVLGlobalMemObj assigned;
            if (!copy)
                assigned = first;
            // Built in the assignment rounds as well, where it is one more object describing the
            // mapping; copy then decides which object plays the second.
            CVLGlobalMemObj copied(first);
            CVLGlobalMemObj &second = copy ? copied : assigned;
            CVLGlobalMemObj &destroyer = firstDestroys ? first : second;
            CVLGlobalMemObj &bystander = firstDestroys ? second : first;

            ASSERT_EQ(1, destroyer.Destroy(nullptr));
            EXPECT_FALSE(IsMapped(view));
            // Created right after the Destroy and with the same size, so the system may well reuse
            // the freed handle value and address. A bystander that still relied on its old values
            // would then unmap this view and close this handle.
            HANDLE unrelated = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
            ASSERT_NE(nullptr, unrelated);
            void *unrelatedView = MapViewOfFile(unrelated, FILE_MAP_WRITE, 0, 0, 0);
            ASSERT_NE(nullptr, unrelatedView);

            unsigned long error = kNoError;
            EXPECT_EQ(0, bystander.Destroy(&error));
            EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
            EXPECT_TRUE(IsMapped(unrelatedView));
            DWORD flags = 0;
            // GetHandleInformation fails for a closed handle, so this shows whether the bystander
            // closed it.
            EXPECT_TRUE(GetHandleInformation(unrelated, &flags)) << "the unrelated handle was closed";
            UnmapViewOfFile(unrelatedView);
            CloseHandle(unrelated);
        }
    }
}

// A Create through one of two objects describing a mapping gives that object
// a new mapping; the other still describes, and can release, the first.
TEST(CVLGlobalMemObj, CreateThroughAnAssignedObjectLeavesTheOthersMapping)
{
    CVLGlobalMemObj first, second;
    void *firstView = first.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, firstView);
    second = first;
    // The second object shares the first one's mapping here. Create must detach it and leave the
    // shared mapping alone, or the first object would lose the view it still has to release.
    void *secondView = second.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, secondView);
    EXPECT_NE(firstView, secondView);

    EXPECT_EQ(1, first.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(firstView));
    EXPECT_TRUE(IsMapped(secondView));
    EXPECT_EQ(1, second.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(secondView));
}

TEST(CVLGlobalMemObj, CopyAndSelfAssignmentKeepTheMapping)
{
    CVLGlobalMemObj owner;
    char *view = static_cast<char *>(owner.Create(4096, nullptr, nullptr, nullptr));
    ASSERT_NE(nullptr, view);
    CVLGlobalMemObj &self = owner;
    // Source and target are one object here. An assignment that let go of its own state before
    // taking over the source's would lose the mapping.
    owner = self;
    {
        CVLGlobalMemObj copy(owner);
        EXPECT_TRUE(IsMapped(view));  // the copy's end leaves the mapping alone
    }
    EXPECT_TRUE(IsMapped(view));
    CVLGlobalMemObj copy(owner);
    // A copy is a full partner: it can release a mapping that another object created.
    EXPECT_EQ(1, copy.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(view));
}

TEST(CVLGlobalMemObj, AssignmentFromAnIdleObjectMakesThisIdle)
{
    CVLGlobalMemObj mapped, keeper, idle;
    void *view = mapped.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    // The keeper is a second holder of the mapping, so it can still be released after the next
    // line has made its creator idle.
    keeper = mapped;
    mapped = idle;
    unsigned long error = kNoError;
    EXPECT_EQ(0, mapped.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    // Assigning over an object that holds a mapping drops its share in it but does not unmap it.
    EXPECT_TRUE(IsMapped(view));
    EXPECT_EQ(1, keeper.Destroy(nullptr));
}

// The destructor neither unmaps nor destroys: releasing the block takes an explicit Destroy, and a
// view pointer stays valid after its object has gone out of scope.
TEST(CVLGlobalMemObj, DestructionLeavesTheBlockMapped)
{
    void *view = nullptr;
    HANDLE mapping = nullptr;
    const std::string name = UniqueName("dtor");
    {
        CVLGlobalMemObj block;
        view = block.Create(4096, name.c_str(), nullptr, nullptr);
        ASSERT_NE(nullptr, view);
    }
    EXPECT_TRUE(IsMapped(view));
    // The block must still be reachable by name too, not just through the old view.
    mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_NE(nullptr, mapping);
    // Release by hand what the object deliberately left behind.
    UnmapViewOfFile(view);
    if (mapping != nullptr)
        CloseHandle(mapping);
}

// Expects the peer program in the same folder as this one: "C:\out\test.exe" gives
// "C:\out\global_mem_peer.exe". The + 1 keeps the backslash. Without a backslash, npos + 1 wraps
// to 0, which erases the whole text and leaves the bare file name.
std::string PeerPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + "global_mem_peer.exe";
}

TEST(CVLGlobalMemObj, TwoProcessesSeeEachOthersWrites)
{
    // Not a multiple of the page size, so the last byte, 9999, lies inside a page and not at its
    // end.
    const unsigned long size = 10000;
    const std::string name = UniqueName("peer");
    CVLGlobalMemObj block;
    int existed = -1;
    char *view = static_cast<char *>(block.Create(size, name.c_str(), &existed, nullptr));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(0, existed);
    std::strcpy(view, "ping from the test");

    // The path is quoted because it may contain spaces; the name and the size contain none.
    std::string command = "\"" + PeerPath() + "\" " + name + " " + std::to_string(size);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Handle inheritance is off (FALSE), so the peer gets at the block through the name alone. The
    // command line parameter is not const, hence the address of the string's own characters.
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << command << " error " << GetLastError();
    // The block is held during the wait, so it exists when the peer looks for it. Reading after
    // the peer has ended means that its writes are complete; the limit of 60 seconds keeps a
    // hanging peer from blocking the test.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    // Preset to a failing value, so a failed query of the exit code does not pass as success.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(0u, exitCode) << "the peer failed at step " << exitCode;
    // The peer answers at offset 5000 and in the last byte, 9999, clear of the text written at the
    // start.
    EXPECT_STREQ("pong from the peer", view + size / 2);
    EXPECT_EQ('P', view[size - 1]);
    EXPECT_EQ(1, block.Destroy(nullptr));
}

}  // namespace

#ifdef VL_GLOBAL_MEM_OBJ_USE_DLL
#include "component_registry/vl_timing_probe.h"

namespace {

// Hosts find both by name in MOSKA.pid's export table.
TEST(MoskaPidExports, TimingProbeAndSharedMemoryClass)
{
    // GetModuleHandleA finds a module that is already loaded and does not load one, so the program
    // must have been linked against it.
    HMODULE module = GetModuleHandleA("MOSKA.pid");
    ASSERT_NE(nullptr, module);
    // These are the mangled names of the constructor, destructor, assignment, Create and Destroy.
    // The parameter types are part of them, so changing a type in a signature changes the name,
    // and a host that looks up the old one finds nothing.
    for (const char *name : {"_ZN15CVLGlobalMemObjC1Ev", "_ZN15CVLGlobalMemObjD1Ev",
                             "_ZN15CVLGlobalMemObjaSERKS_", "_ZN15CVLGlobalMemObj6CreateEmPKcPiPm",
                             "_ZN15CVLGlobalMemObj7DestroyEPm"})
        EXPECT_NE(nullptr, reinterpret_cast<void *>(GetProcAddress(module, name))) << name;

    // GetProcAddress gives no type information, so this signature and calling convention must
    // match the exported function exactly.
    typedef int(WINAPI * Probe)(int, LARGE_INTEGER *, LARGE_INTEGER *, unsigned long *,
                                const char *, const char *);
    Probe probe = reinterpret_cast<Probe>(
        reinterpret_cast<void *>(GetProcAddress(module, "VLMeasureTiming")));
    ASSERT_NE(nullptr, probe);
    LARGE_INTEGER frequency{}, start{};
    // The call with 1 comes first: frequency and start are handed on to the call with 0, which
    // gives the elapsed time.
    ASSERT_NE(0, probe(1, &frequency, &start, nullptr, nullptr, nullptr));
    // If the probe left this unwritten, the upper bound below would fail.
    unsigned long elapsed = 0xFFFFFFFF;
    Sleep(50);
    ASSERT_NE(0, probe(0, &frequency, &start, &elapsed, nullptr, nullptr));
    // The bounds take the result as microseconds: the 50 ms sleep is 50000, and 40000 leaves room
    // for a timer that wakes early. The upper bound of 60 seconds allows for a busy machine.
    EXPECT_GE(elapsed, 40000ul);
    EXPECT_LT(elapsed, 60000000ul);
}

}  // namespace
#else
// ---- the records' allocations -----------------------------------------------
// Linked in directly, the objects allocate their records with this program's
// operator new: track the nothrow allocations (the records) to see each one
// freed exactly once, and let one fail on request.
namespace {

// Fixed arrays rather than containers, because this is used inside operator new and a container
// would call it again. live holds the tracked blocks now allocated, and freed is a ring of the
// last 256 tracked addresses released.
struct RecordTracker {
    static const int kSlots = 256;
    void *live[kSlots];
    void *freed[kSlots];
    int liveCount;
    int nextFreed;
    long doubleFrees;
    bool failNext;
};
// Static storage without constructors is zeroed before any dynamic initialization, so allocations
// made before main already find a valid, empty tracker.
RecordTracker g_tracker;

// Clears the first slot that holds p and tells whether there was one. Null marks a free slot, so p
// must not be null.
bool TakeOut(void **slots, void *p)
{
    for (int i = 0; i < RecordTracker::kSlots; ++i)
        if (slots[i] == p) {
            slots[i] = nullptr;
            return true;
        }
    return false;
}

// Takes the first free slot. With all 256 in use p is not recorded, so a test must keep fewer
// tracked blocks alive.
void PutIn(void **slots, void *p)
{
    for (int i = 0; i < RecordTracker::kSlots; ++i)
        if (slots[i] == nullptr) {
            slots[i] = p;
            return;
        }
}

// Sorts a pointer into one of three cases: a live tracked block is freed and remembered, one
// already in the freed ring is counted as a double free, and anything else, such as a block from
// the throwing operator new, is simply freed.
void TrackedFree(void *p)
{
    if (p == nullptr)
        return;
    if (TakeOut(g_tracker.live, p)) {
        --g_tracker.liveCount;
        g_tracker.freed[g_tracker.nextFreed] = p;
        // Wraps from 255 to 0, so the oldest remembered address is overwritten first.
        g_tracker.nextFreed = (g_tracker.nextFreed + 1) % RecordTracker::kSlots;
        std::free(p);
        return;
    }
    for (void *f : g_tracker.freed)
        if (f == p) {
            ++g_tracker.doubleFrees;  // freeing it again would corrupt the heap
            return;
        }
    std::free(p);
}

}  // namespace

void *operator new(std::size_t size)
{
    // A request for 0 bytes must still give a non-null pointer, while malloc(0) may return null.
    void *p = std::malloc(size ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    // malloc can hand out an address that is still in the freed ring. It must leave the ring here,
    // or its next, rightful delete would be counted as a double free and the block not released.
    TakeOut(g_tracker.freed, p);
    return p;
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (g_tracker.failNext) {
        // Cleared at once, so a single allocation fails. The tests also read the flag to see that
        // the allocation they meant was indeed attempted.
        g_tracker.failNext = false;
        return nullptr;
    }
    void *p = std::malloc(size ? size : 1);
    if (p == nullptr)
        return nullptr;
    TakeOut(g_tracker.freed, p);
    PutIn(g_tracker.live, p);
    ++g_tracker.liveCount;
    return p;
}

// The plain and the sized form both lead to the tracker, so it makes no difference which one the
// compiler calls.
void operator delete(void *p) noexcept { TrackedFree(p); }
void operator delete(void *p, std::size_t) noexcept { TrackedFree(p); }

namespace {

TEST(CVLGlobalMemObjRecords, EveryRecordIsFreedExactlyOnceUnderCopiesAndAssignments)
{
    const int liveBefore = g_tracker.liveCount;
    const long doubleBefore = g_tracker.doubleFrees;
    {
        CVLGlobalMemObj a, b, c;
        EXPECT_EQ(liveBefore + 3, g_tracker.liveCount);
        ASSERT_NE(nullptr, a.Create(4096, nullptr, nullptr, nullptr));
        b = a;
        c = b;
        EXPECT_EQ(liveBefore + 1, g_tracker.liveCount);  // all three share a's record
        a = c;
        b = *&b;  // assignment to itself, spelt so the compiler does not object
        {
            CVLGlobalMemObj d(a), e;
            EXPECT_EQ(liveBefore + 2, g_tracker.liveCount);
            e = d;
            EXPECT_EQ(liveBefore + 1, g_tracker.liveCount);
        }
        EXPECT_EQ(liveBefore + 1, g_tracker.liveCount);
        // A new mapping through one of them takes a record of its own.
        ASSERT_NE(nullptr, b.Create(4096, nullptr, nullptr, nullptr));
        EXPECT_EQ(liveBefore + 2, g_tracker.liveCount);
        EXPECT_EQ(1, c.Destroy(nullptr));
        EXPECT_EQ(1, b.Destroy(nullptr));
    }
    EXPECT_EQ(liveBefore, g_tracker.liveCount);  // none lost
    EXPECT_EQ(doubleBefore, g_tracker.doubleFrees);  // none freed twice
}

TEST(CVLGlobalMemObjRecords, ObjectWithoutARecordFailsWithNotEnoughMemory)
{
    // Must stand directly before the construction that is to fail, as the next nothrow allocation
    // uses the flag up.
    g_tracker.failNext = true;
    CVLGlobalMemObj starved;
    ASSERT_FALSE(g_tracker.failNext);

    int existed = -7;
    unsigned long error = kNoError;
    EXPECT_EQ(nullptr, starved.Create(4096, nullptr, &existed, &error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY), error);
    EXPECT_EQ(-7, existed);
    error = kNoError;
    EXPECT_EQ(0, starved.Destroy(&error));
    // Unlike an idle object, which gives ERROR_INVALID_HANDLE, one without a record reports the
    // lack of memory from Destroy as well.
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY), error);

    // Assigning a mapped object gives it that object's record.
    CVLGlobalMemObj mapped;
    void *view = mapped.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    starved = mapped;
    EXPECT_EQ(1, starved.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(view));
    error = kNoError;
    // Both objects now share one record, so the Destroy through the other has made this one idle
    // too.
    EXPECT_EQ(0, mapped.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);

    // A copy of an object without a record tries for one of its own, and is
    // starved too when that fails, not broken.
    g_tracker.failNext = true;
    CVLGlobalMemObj empty;
    // Set a second time because constructing the empty object has used up the first failure.
    g_tracker.failNext = true;
    CVLGlobalMemObj starvedCopy(empty);
    ASSERT_FALSE(g_tracker.failNext);
    error = kNoError;
    EXPECT_EQ(0, starvedCopy.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY), error);
    // With memory available again, a copy of the same recordless object gets a record and works
    // normally.
    CVLGlobalMemObj copy(empty);
    void *copyView = copy.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, copyView);
    EXPECT_EQ(1, copy.Destroy(nullptr));

    // A new mapping through an object that shares one needs a record of its
    // own; without it the object keeps describing the shared mapping.
    CVLGlobalMemObj owner, sharer;
    void *ownerView = owner.Create(4096, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ownerView);
    sharer = owner;
    g_tracker.failNext = true;
    existed = -7;
    error = kNoError;
    // The record must be obtained before the sharing is given up; only then can a failure leave
    // the object as it was.
    EXPECT_EQ(nullptr, sharer.Create(4096, nullptr, &existed, &error));
    ASSERT_FALSE(g_tracker.failNext);
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY), error);
    EXPECT_EQ(-7, existed);
    // Succeeds because the sharer still describes the owner's mapping, which is the one released
    // here.
    EXPECT_EQ(1, sharer.Destroy(nullptr));
    EXPECT_FALSE(IsMapped(ownerView));
}

}  // namespace
#endif
