// Lock holds against what the system does with the device's mutex, through
// MOSKA.pid's exports (this program links the module's import library, not
// the library's code), on a player whose driver behaves as USB drivers do:
// reads wait for data, replies come late and in packets.
//
// The mutex is owned by a thread: a thread that ends holding it abandons it,
// and only the owner can give it back. The library counts the holds it gave
// out per channel and thread, and these cases are where that count and the
// system's ownership could part.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "device_access/pdc.h"
#include "tests/device_access/channel_fixture.h"
#include "tests/support/import_patch.h"

using namespace sim_test;

namespace {

class ModuleLockTest : public ChannelTest {
protected:
    ModuleLockTest() : ChannelTest(kPlayerA, 16, 0, kBulkInDriver) {}

    void SetUp() override
    {
        ASSERT_NE(nullptr, GetModuleHandleA("MOSKA.pid")) << "the library must come from MOSKA.pid";
        ChannelTest::SetUp();
        // Kept open so that the mutex, and whether it was abandoned, outlive
        // the channels' handles of it.
        keeper_ = OpenMutexA(SYNCHRONIZE, FALSE, MutexName().c_str());
        ASSERT_NE(nullptr, keeper_);
    }

    // A second channel of the same device, as another part of a host opens it.
    pdc_channel *second()
    {
        if (!second_) {
            second_.reset(new pdc_channel());
            EXPECT_EQ(PDC_OK, pdc_open(second_.get(), player_.path().c_str()));
        }
        return second_.get();
    }

    void TearDown() override
    {
        if (second_ && second_->write_handle != INVALID_HANDLE_VALUE)
            pdc_close(second_.get());
        ChannelTest::TearDown();
        if (keeper_)
            CloseHandle(keeper_);
    }

    std::unique_ptr<pdc_channel> second_;
    HANDLE keeper_ = nullptr;
};

// A thread of its own, started with CreateThread so that the test knows its
// ID and when it has ended (its last handle closed, the ID is free again).
template <class Body>
DWORD WINAPI ThreadMain(void *body)
{
    (*static_cast<Body *>(body))();
    return 0;
}

template <class Body>
DWORD RunThread(Body &body)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ThreadMain<Body>, &body, 0, &id);
    if (!thread)
        return 0;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return id;
}

// A thread that locked the device through the first channel ends, by
// returning or by TerminateThread (which no library is told of): the system
// abandons the mutex. A later thread that the system gives the same ID locks
// it through the second channel and closes the first: its own hold must
// stay, and the device with it. After TerminateThread the ended thread's
// hold looks live, so the close is refused (see the test below).
class ModuleLockThreadEndTest : public ModuleLockTest, public ::testing::WithParamInterface<bool> {};

// Locks `ch` on a thread of its own, which then ends; its ID.
DWORD LockOnAThreadThatEnds(pdc_channel *ch, bool terminated)
{
    int locked = 99;
    if (!terminated) {
        auto lockAndEnd = [&] { locked = pdc_lock(ch); };
        const DWORD id = RunThread(lockAndEnd);
        return locked == PDC_OK ? id : 0;
    }
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto lockAndWait = [&] {
        locked = pdc_lock(ch);
        SetEvent(done);
        Sleep(INFINITE);
    };
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ThreadMain<decltype(lockAndWait)>, &lockAndWait, 0, &id);
    if (!thread)
        return 0;
    WaitForSingleObject(done, INFINITE);
    TerminateThread(thread, 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(done);
    return locked == PDC_OK ? id : 0;
}

TEST_P(ModuleLockThreadEndTest, AnEndedThreadsHoldsAreNotTakenForALaterThreadWithItsId)
{
    const bool terminated = GetParam();
    pdc_channel *first = ch();
    pdc_channel *other = second();
    const DWORD endedId = LockOnAThreadThatEnds(first, terminated);
    ASSERT_NE(0u, endedId);

    struct Reused {
        bool ran = false;
        int lock = 99, close = 99, unlock = 99;
        DWORD lockError = 0, afterClose = WAIT_FAILED, afterUnlock = WAIT_FAILED;
    } reused;
    auto candidate = [&] {
        if (GetCurrentThreadId() != endedId)
            return;
        reused.ran = true;
        SetLastError(0);
        reused.lock = pdc_lock(other);
        reused.lockError = GetLastError();
        reused.close = pdc_close(first);
        reused.afterClose = TryMutexFromAnotherThread();
        reused.unlock = pdc_unlock(other);
        reused.afterUnlock = TryMutexFromAnotherThread();
    };
    // The system hands out a freed ID again after a few hundred threads;
    // the bound is far beyond that and only ends a search that cannot succeed.
    int threads = 0;
    for (; threads < 50000 && !reused.ran; ++threads)
        ASSERT_NE(0u, RunThread(candidate));
    if (!reused.ran)
        GTEST_SKIP() << "no thread got ID " << endedId << " again in " << threads << " threads";
    RecordProperty("threads_until_reused", threads);

    EXPECT_EQ(PDC_OK, reused.lock);
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), reused.lockError) << "the ended thread abandoned the mutex";
    if (terminated)
        EXPECT_EQ(0, reused.close) << "the terminated thread's hold was taken for the later thread's own";
    else
        EXPECT_NE(0, reused.close);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), reused.afterClose) << "closing the first channel gave back the second's hold";
    EXPECT_EQ(PDC_OK, reused.unlock);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), reused.afterUnlock);
    if (terminated) {
        // A lock through the first channel shows its old hold dead; then it closes.
        ASSERT_EQ(PDC_OK, pdc_lock(first));
        EXPECT_EQ(PDC_OK, pdc_unlock(first));
        EXPECT_NE(0, pdc_close(first));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ModuleLockThreadEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("ByTerminateThread") : std::string("ByReturning");
                         });

// One thread: a lock through one channel is not given back through another.
// The system would take the release from the owner whichever handle it comes
// through, and the first channel's close would then give back a hold that
// the second channel took.
TEST_F(ModuleLockTest, AHoldIsGivenBackOnlyThroughTheChannelThatTookIt)
{
    pdc_channel *first = ch();
    pdc_channel *other = second();
    ASSERT_EQ(PDC_OK, pdc_lock(first));
    SetLastError(0);
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_unlock(other));
    EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), TryMutexFromAnotherThread()) << "the first channel's hold went";
    ASSERT_EQ(PDC_OK, pdc_lock(other));
    EXPECT_NE(0, pdc_close(first));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), TryMutexFromAnotherThread()) << "closing the first gave back the second's hold";
    EXPECT_EQ(PDC_OK, pdc_unlock(other));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

// Another thread holds the channel locked, in the middle of its commands:
// closing it now would take the mutex handle from under the locker, which
// could then never unlock. The close is refused and changes nothing; the
// locker goes on and unlocks, and then the close goes through.
TEST_F(ModuleLockTest, CloseOfAChannelAnotherThreadHoldsLockedIsRefused)
{
    HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE closeTried = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE unlocked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int lock = 99, command = 99, unlock = 99;
    uint8_t status[2] = {};
    std::thread locker([&] {
        lock = pdc_lock(ch());
        SetEvent(locked);
        WaitForSingleObject(closeTried, INFINITE);
        command = pdc_cmd_0500(ch(), "REF4", status);
        unlock = pdc_unlock(ch());
        SetEvent(unlocked);
        WaitForSingleObject(end, INFINITE);  // alive: its holds cannot go by its end
    });
    WaitForSingleObject(locked, INFINITE);
    ASSERT_EQ(PDC_OK, lock);
    SetLastError(0);
    const int refused = pdc_close(ch());
    const DWORD refusal = GetLastError();
    player_.reply(Bytes({0, 5}));
    SetEvent(closeTried);
    WaitForSingleObject(unlocked, INFINITE);
    const DWORD afterUnlock = TryMutexFromAnotherThread();
    const int closed = pdc_close(ch());
    SetEvent(end);
    locker.join();

    EXPECT_EQ(0, refused);
    EXPECT_EQ(DWORD(ERROR_BUSY), refusal);
    EXPECT_EQ(PDC_OK, command) << "the locker's channel stayed open";
    EXPECT_EQ(Bytes({0, 5}), Bytes({status[0], status[1]}));
    EXPECT_EQ(PDC_OK, unlock);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), afterUnlock) << "the device stayed locked";
    EXPECT_NE(0, closed);
    for (HANDLE h : {locked, closeTried, unlocked, end})
        CloseHandle(h);
}

// A thread that locked and ended is no holder: a close on another thread
// goes through (the mutex is the system's to abandon, not the close's).
TEST_F(ModuleLockTest, CloseAfterTheLockerEndedGoesThrough)
{
    int locked = 0;
    auto lockAndEnd = [&] { locked = pdc_lock(ch()); };
    ASSERT_NE(0u, RunThread(lockAndEnd));
    ASSERT_EQ(PDC_OK, locked);
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(WAIT_ABANDONED), TryMutexFromAnotherThread());
}

// A thread ended by TerminateThread is not told of: its hold looks live, and
// a close on another thread is refused, until another thread obtains the
// mutex through the channel and so shows that nobody else holds it.
TEST_F(ModuleLockTest, AHoldOfAThreadEndedUnannouncedGoesWhenTheChannelIsLockedAgain)
{
    HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result = 99;
    auto lockAndWait = [&] {
        result = pdc_lock(ch());
        SetEvent(locked);
        Sleep(INFINITE);
    };
    HANDLE thread = CreateThread(nullptr, 0, &ThreadMain<decltype(lockAndWait)>, &lockAndWait, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(locked, INFINITE);
    ASSERT_EQ(PDC_OK, result);
    TerminateThread(thread, 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(locked);

    SetLastError(0);
    EXPECT_EQ(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(ERROR_BUSY), GetLastError());
    pdc_set_timeout(ch(), 10000);
    SetLastError(0);
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), GetLastError());
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

// MOSKA.pid's heap refuses everything while the patch lives.
using MallocFunction = void *(__cdecl *)(size_t);
void *__cdecl RefuseAll(size_t) { return nullptr; }

class RefusedHeap {
public:
    RefusedHeap()
        : patch_(GetModuleHandleA("MOSKA.pid"), "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseAll))
    {
    }
    bool active() const { return patch_.active(); }

private:
    moskatest::ImportPatch patch_;
};

// A hold that cannot be recorded would be one that no close gives back: the
// lock is not taken. Once the thread has locked through the channel, its
// later locks (a command's, a recursive one) need nothing new.
TEST_F(ModuleLockTest, AHoldThatCannotBeRecordedIsNotTaken)
{
    int refusedLock = 99, recursiveLock = 99, command = 99;
    DWORD refusedError = 0;
    {
        RefusedHeap heap;
        ASSERT_TRUE(heap.active());
        SetLastError(0);
        refusedLock = pdc_lock(ch());
        refusedError = GetLastError();
    }
    EXPECT_EQ(PDC_SYSTEM_ERROR, refusedLock);
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), refusedError);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread()) << "the lock kept the mutex";

    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    ASSERT_EQ(PDC_OK, pdc_unlock(ch()));
    player_.reply(Bytes({0, 5}));
    uint8_t status[2] = {};
    int lock = 99;
    {
        RefusedHeap heap;
        ASSERT_TRUE(heap.active());
        command = pdc_cmd_0500(ch(), "REF4", status);
        lock = pdc_lock(ch());
        recursiveLock = pdc_lock(ch());
    }
    EXPECT_EQ(PDC_OK, command);
    EXPECT_EQ(PDC_OK, lock);
    EXPECT_EQ(PDC_OK, recursiveLock);
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread()) << "the close kept a hold";
}

// The review's form: whatever the lock answers with no memory, the close
// gives back every hold it took.
TEST_F(ModuleLockTest, CloseGivesBackALockTakenWithoutMemory)
{
    {
        RefusedHeap heap;
        ASSERT_TRUE(heap.active());
        pdc_lock(ch());
    }
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

}  // namespace
